// The page around the program's module: the scene from the address's fragment into a run, the
// run's screen into the canvas and its report into text, the browser's events into the
// exploration's input events. Everything the page shows is computed by the module; the page only
// carries values between it and the document.
'use strict';

(function () {
  const WIDTH = 640;
  const HEIGHT = 480;
  const FIELDS = ['line', 'circle', 'scale', 'corner'];

  // The exploration's input events and modifier bits (the module's contract).
  const KEY = 1;
  const MOVE = 2;
  const DOWN = 3;
  const UP = 4;
  const SHIFT = 1;
  const CTRL = 2;
  const ALT = 4;

  // Keys without a character: 0 and the PC scan code. The other function keys stay the
  // browser's (reload, full screen, its tools): the exploration has no use for them.
  const SCAN = {
    ArrowUp: 72, ArrowDown: 80, ArrowLeft: 75, ArrowRight: 77,
    Home: 71, End: 79, PageUp: 73, PageDown: 81, Insert: 82, Delete: 83, F1: 59,
  };
  // Keys that give a control character; they carry Shift alone (Shift-Tab), as the window's do.
  const CONTROL = { Tab: 9, Escape: 27, Enter: 13, Backspace: 8 };

  const $ = (id) => document.getElementById(id);
  const canvas = $('screen');
  const context = canvas.getContext('2d', { alpha: false });
  const failure = $('failure');
  const report = $('report');
  const answer = $('answer');
  const form = $('scene');
  const message = $('message');
  const command = $('command');

  let mod = null;   // the module
  let fn = null;    // its functions
  let view = '';    // 'canvas' for the embed view
  let fitted = false;  // whether the canvas has been given its size
  let values = {};  // the scene as the fragment gives it: field -> text, absent for the default
  let exploring = false;
  let fragmentShown = '';  // the fragment of the scene shown, as the page writes it

  // -- The fragment ------------------------------------------------------------------------------

  function readFragment(hash) {
    const found = {};
    let kind = '';
    for (const part of hash.replace(/^#/, '').split('&')) {
      const eq = part.indexOf('=');
      if (eq < 0)
        continue;
      const key = part.slice(0, eq);
      let value;
      try {
        value = decodeURIComponent(part.slice(eq + 1).replace(/\+/g, ' '));
      } catch (e) {
        value = part.slice(eq + 1);
      }
      if (key === 'view')
        kind = value;
      else if (FIELDS.includes(key) && value.trim() !== '')
        found[key] = value.trim();
    }
    return { view: kind, values: found };
  }

  // Commas stay as they are, so that a link reads as the command line does.
  function encode(text) {
    return encodeURIComponent(text).replace(/%2C/gi, ',');
  }

  function fragmentOf(scene) {
    const parts = view ? ['view=' + encode(view)] : [];
    for (const f of FIELDS) {
      if (scene[f] !== undefined)
        parts.push(f + '=' + encode(scene[f]));
    }
    return parts.length ? '#' + parts.join('&') : '';
  }

  // The run's arguments, one a line: a value is handed to the program's parser whole, spaces and
  // all, and no value can add an option of its own.
  function argumentsOf(scene, extra) {
    let text = '';
    for (const f of FIELDS) {
      if (scene[f] !== undefined)
        text += '--' + f + '=' + scene[f].replace(/[\r\n]+/g, ' ') + '\n';
    }
    for (const a of extra || [])
      text += a + '\n';
    return text;
  }

  // The scene of a command line as the module writes it ("schnitt --line A --circle B ...").
  function sceneOfCommandLine(line) {
    const scene = {};
    const words = line.trim().split(/\s+/);
    for (let i = 1; i < words.length; ++i) {
      const m = /^--(line|circle|scale|corner)(?:=(.*))?$/.exec(words[i]);
      if (!m)
        continue;
      scene[m[1]] = m[2] !== undefined ? m[2] : words[++i];
    }
    return scene;
  }

  function shellWord(text) {
    return /^[A-Za-z0-9,.+\-=_/:]+$/.test(text) ? text : "'" + text.replace(/'/g, "'\\''") + "'";
  }

  // The command line of a scene the module has not drawn (a run-time error): as given.
  function commandLineOf(scene) {
    let text = 'schnitt';
    for (const f of FIELDS) {
      if (scene[f] !== undefined)
        text += ' --' + f + ' ' + shellWord(scene[f]);
    }
    return text;
  }

  // -- Showing what the module holds -------------------------------------------------------------

  function showFrame() {
    const at = fn.rgba();
    // The module's RGBA as it stands in its memory, put into the canvas without a copy between.
    const pixels = new Uint8ClampedArray(mod.HEAPU8.buffer, at, WIDTH * HEIGHT * 4);
    context.putImageData(new ImageData(pixels, WIDTH, HEIGHT), 0, 0);
    canvas.hidden = false;
    failure.hidden = true;
    const root = document.documentElement;
    root.dataset.frames = String(Number(root.dataset.frames || 0) + 1);
    if (!root.dataset.firstFrame)
      root.dataset.firstFrame = performance.now().toFixed(2);
  }

  // The report as text; its answer, the last line, is said again by a screen reader only when it
  // changes, not at every frame of a drag.
  function showAnswer() {
    const text = fn.report().replace(/\r/g, '').replace(/\n$/, '');
    report.textContent = text;
    const result = text.slice(text.lastIndexOf('\n') + 1);
    if (answer.textContent !== result)
      answer.textContent = result;
    command.textContent = fn.commandLine();
  }

  function showValues(scene) {
    for (const f of FIELDS) {
      const input = form.elements[f];
      input.value = scene[f] !== undefined ? scene[f] : '';
      input.removeAttribute('aria-invalid');
    }
  }

  // A refusal names the option it refuses: that field is marked.
  function markRefused(line) {
    const m = /--(line|circle|scale|corner)\b/.exec(line);
    if (m)
      form.elements[m[1]].setAttribute('aria-invalid', 'true');
  }

  // -- Runs --------------------------------------------------------------------------------------

  // Draws the scene: the plain run's screen, then (not in the embed view) the exploration's
  // first frame over it. A refusal keeps the last good picture; a run-time error shows its line
  // where the picture stands. `shown` is the status of a run of the scene whose frame the canvas
  // already shows (the first frame): the rest follows from there.
  function draw(scene, shown) {
    showValues(scene);
    const status = shown === undefined ? fn.run(argumentsOf(scene)) : shown;
    const line = fn.message();
    if (status === 2) {
      // The picture, its answer and the exploring stay those of the last good scene.
      message.textContent = line;
      markRefused(line);
      return status;
    }
    values = scene;
    entry = null;
    setExploring(false);
    message.textContent = '';
    if (status !== 0) {
      canvas.hidden = true;
      failure.hidden = false;
      failure.textContent = line;
      report.textContent = line;
      command.textContent = commandLineOf(scene);
      document.documentElement.dataset.status = String(status);
      return status;
    }
    document.documentElement.dataset.status = '0';
    if (shown === undefined)
      showFrame();
    showAnswer();
    sceneLine = fn.commandLine();
    if (view !== 'canvas')
      startExploring();
    return status;
  }

  function setExploring(on) {
    exploring = on;
    document.documentElement.dataset.exploring = String(on);
  }

  function startExploring() {
    if (!fn.exploreStart)
      return false;
    const status = fn.exploreStart(argumentsOf(values));
    setExploring(status === 0);
    if (exploring) {
      showFrame();
      showAnswer();
      sceneLine = fn.commandLine();
    }
    return exploring;
  }

  function fromFragment() {
    const read = readFragment(location.hash);
    view = read.view;
    document.documentElement.classList.toggle('embed', view === 'canvas');
    fitCanvas();
    fragmentShown = fragmentOf(read.values);
    draw(read.values);
  }

  // The first scene: its run's frame into the canvas first, alone on the page (html.starting);
  // the rest of the page (the report, the form, the command line, the exploration's frame) is
  // laid out and filled in a later task, after the browser has drawn that frame.
  function firstScene() {
    const read = readFragment(location.hash);
    fragmentShown = fragmentOf(read.values);
    const status = fn.run(argumentsOf(read.values));
    const rest = () => {
      document.documentElement.classList.remove('starting');
      fitCanvas();
      draw(read.values, status);
      document.documentElement.dataset.ready = 'true';
    };
    if (status !== 0) {
      rest();
      return;
    }
    // The size is given in the browser's first frame; a module ready before that frame sizes the
    // canvas itself, so that the first frame is not drawn at a size it then leaves.
    if (!fitted)
      fitCanvas();
    showFrame();
    afterItsPaint(rest);
  }

  // Calls `then` once, in the task after the browser has drawn the next frame, or after a while
  // where it draws none (a page not shown, a frame scrolled out of sight).
  function afterItsPaint(then) {
    let done = false;
    const once = () => {
      if (!done) {
        done = true;
        then();
      }
    };
    requestAnimationFrame(() => setTimeout(once, 0));
    setTimeout(once, 200);
  }

  // -- Exploring ---------------------------------------------------------------------------------

  // Where the scene is written in the history: the first change of a drag, or of keys typed one
  // after another in the picture, makes a new entry and the rest of it replaces that entry, so
  // that Back goes to the scene before the drag or the keys.
  let entry = null;  // what made the history's last entry and may still replace it: 'drag', 'keys'
  let sceneLine = '';  // the command line of the scene the address holds
  let making = null;  // what the next change comes from

  function followScene() {
    // A frame that only moved the selection or the pointer's mark leaves the address alone.
    const line = fn.commandLine();
    if (line === sceneLine)
      return;
    sceneLine = line;
    const scene = sceneOfCommandLine(line);
    values = scene;
    showValues(scene);
    const fragment = fragmentOf(scene);
    if (fragment === fragmentShown)
      return;
    fragmentShown = fragment;
    const url = location.pathname + location.search + fragment;
    if (entry !== null && entry === making) {
      history.replaceState(null, '', url);
    } else {
      history.pushState(null, '', url);
      entry = making;
    }
  }

  function send(kind, a, b, mods) {
    if (!exploring && !startExploring())
      return;
    const changed = fn.exploreEvent(kind, a, b, mods);
    if (changed === 0)
      return;
    if (changed < 0)
      setExploring(false);
    showFrame();
    showAnswer();
    followScene();
  }

  function pixelOf(event) {
    const box = canvas.getBoundingClientRect();
    const x = Math.floor((event.clientX - box.left) * WIDTH / box.width);
    const y = Math.floor((event.clientY - box.top) * HEIGHT / box.height);
    return [Math.min(Math.max(x, 0), WIDTH - 1), Math.min(Math.max(y, 0), HEIGHT - 1)];
  }

  function modifiersOf(event) {
    return (event.shiftKey ? SHIFT : 0) | (event.ctrlKey ? CTRL : 0) | (event.altKey ? ALT : 0);
  }

  // A burst of moves is one event per animation frame, at the last position.
  let pressed = null;   // the pointer that holds the button
  let pending = null;   // the last move not yet sent
  let scheduled = false;

  function flushMove() {
    scheduled = false;
    if (!pending)
      return;
    const [x, y, mods] = pending;
    pending = null;
    send(MOVE, x, y, mods);
  }

  canvas.addEventListener('pointerdown', (event) => {
    if (!fn || pressed !== null || !event.isPrimary || event.button !== 0)
      return;
    event.preventDefault();
    canvas.focus({ preventScroll: true });
    canvas.setPointerCapture(event.pointerId);
    pressed = event.pointerId;
    entry = null;
    making = 'drag';
    const [x, y] = pixelOf(event);
    pending = null;
    // The press lands where the pointer is, hovering or not before it.
    send(MOVE, x, y, modifiersOf(event));
    send(DOWN, x, y, modifiersOf(event));
  });

  canvas.addEventListener('pointermove', (event) => {
    if (!fn || !exploring)
      return;
    // Hovering is a mouse's; a pen or a touch is sent while it presses.
    if (event.pointerId !== pressed && (pressed !== null || event.pointerType !== 'mouse'))
      return;
    const [x, y] = pixelOf(event);
    pending = [x, y, modifiersOf(event)];
    if (!scheduled) {
      scheduled = true;
      requestAnimationFrame(flushMove);
    }
  });

  function release(event) {
    if (event.pointerId !== pressed)
      return;
    pressed = null;
    const [x, y] = pixelOf(event);
    pending = [x, y, modifiersOf(event)];
    flushMove();
    if (exploring)
      send(UP, x, y, modifiersOf(event));
    entry = null;
    making = null;
  }
  canvas.addEventListener('pointerup', release);
  canvas.addEventListener('pointercancel', release);

  canvas.addEventListener('keydown', (event) => {
    if (!fn || event.metaKey || event.isComposing)
      return;
    const mods = modifiersOf(event);
    let code = -1;
    let scan = 0;
    let keyMods = mods;
    if (SCAN[event.key] !== undefined) {
      code = 0;
      scan = SCAN[event.key];
    } else if (CONTROL[event.key] !== undefined) {
      code = CONTROL[event.key];
      keyMods = mods & SHIFT;
      // Tab leaves the picture as anywhere else once the exploring has ended, and Esc does not
      // start it again.
      if ((code === 9 || code === 27) && !exploring)
        return;
    } else if (event.ctrlKey && !event.altKey && /^c$/i.test(event.key) &&
               getSelection().isCollapsed) {
      // Ctrl-C ends the exploration as a terminal's does (code 3), unless there is text selected
      // to copy; the browser keeps the rest of its Ctrl keys (reload, new tab, ...).
      code = 3;
      keyMods = CTRL;
    } else if (event.key.length === 1 && !event.ctrlKey && !event.altKey) {
      const c = event.key.charCodeAt(0);
      if (c < 32 || c > 126)
        return;
      // A character carries its Shift in itself: '+' is not a step of ten.
      code = c;
      keyMods = 0;
    }
    if (code < 0)
      return;
    event.preventDefault();
    if (pressed === null)
      making = 'keys';
    send(KEY, code, scan, keyMods);
  });

  canvas.addEventListener('blur', () => { entry = null; });

  // -- The canvas's size: the largest whole factor of device pixels that fits --------------------

  function fitCanvas() {
    fitted = true;
    if (view === 'canvas') {
      for (const shown of [canvas, failure]) {
        shown.style.width = WIDTH + 'px';
        shown.style.height = HEIGHT + 'px';
      }
      return;
    }
    const ratio = window.devicePixelRatio || 1;
    const room = Math.max(document.querySelector('main').clientWidth - 32, 1);
    const high = Math.max(window.innerHeight - 32, 1);
    let factor = Math.floor(Math.min(room * ratio / WIDTH, high * ratio / HEIGHT));
    // Narrower than the screen's own pixels (a phone held upright): the picture is made smaller
    // to fit, smoothly, since dropping rows and columns would drop the one-pixel lines.
    const smaller = factor < 1 && room * ratio < WIDTH;
    if (smaller)
      factor = room * ratio / WIDTH;
    canvas.classList.toggle('smaller', smaller);
    factor = Math.max(factor, smaller ? 0 : 1);
    for (const shown of [canvas, failure]) {
      shown.style.width = (WIDTH * factor / ratio) + 'px';
      shown.style.height = (HEIGHT * factor / ratio) + 'px';
    }
  }
  window.addEventListener('resize', fitCanvas);

  // -- The form, the command line, the downloads -------------------------------------------------

  form.addEventListener('submit', (event) => {
    event.preventDefault();
    const scene = {};
    for (const f of FIELDS) {
      const text = form.elements[f].value.trim();
      if (text !== '')
        scene[f] = text;
    }
    const fragment = fragmentOf(scene);
    if (fragment === location.hash || (fragment === '' && location.hash === '')) {
      draw(scene);  // the same address: drawn again, no new entry
      return;
    }
    location.hash = fragment || '#';
  });

  $('builtin').addEventListener('click', () => {
    location.hash = fragmentOf({}) || '#';
  });

  // A link followed, the address edited, Back or Forward: the page's own entries change the
  // address without this event.
  window.addEventListener('hashchange', () => {
    if (fn)
      fromFragment();
  });

  $('copy').addEventListener('click', async () => {
    const text = command.textContent;
    let done = false;
    try {
      await navigator.clipboard.writeText(text);
      done = true;
    } catch (e) {
      const range = document.createRange();
      range.selectNodeContents(command);
      const selection = getSelection();
      selection.removeAllRanges();
      selection.addRange(range);
      done = document.execCommand('copy');
    }
    $('copied').textContent = done ? 'Copied.' : 'Selected: copy it with Ctrl-C.';
  });

  function bytesOf(status) {
    if (status < 0)
      return null;
    const at = fn.bytes();
    const length = fn.bytesLength();
    return length > 0 ? mod.HEAPU8.slice(at, at + length) : null;
  }

  // Each download is a run of the scene as it stands, apart from the exploring's frame.
  const DOWNLOADS = {
    png: { name: 'schnitt-screen.png', type: 'image/png', get: () => bytesOf(fn.png()) },
    plot: {
      name: 'schnitt.plt', type: 'application/vnd.hp-hpgl', extra: ['--plot'],
      get: () => bytesOf(fn.plot()),
    },
    json: {
      name: 'schnitt.json', type: 'application/json',
      get: () => new TextEncoder().encode(fn.json().replace(/\n?$/, '\n')),
    },
    svg: { name: 'schnitt.svg', type: 'image/svg+xml', get: () => bytesOf(fn.svg()) },
    pdf: { name: 'schnitt.pdf', type: 'application/pdf', get: () => bytesOf(fn.pdf()) },
  };

  function download(kind) {
    const d = DOWNLOADS[kind];
    const status = fn.run(argumentsOf(values, d.extra));
    const bytes = status === 0 || kind === 'json' ? d.get() : null;
    if (!bytes) {
      message.textContent = fn.message() || 'Nothing to download for this scene.';
      return;
    }
    const url = URL.createObjectURL(new Blob([bytes], { type: d.type }));
    const link = document.createElement('a');
    link.href = url;
    link.download = d.name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  }

  for (const button of document.querySelectorAll('[data-download]'))
    button.addEventListener('click', () => download(button.dataset.download));

  // -- Start -------------------------------------------------------------------------------------

  function functionsOf(m) {
    const has = (name) => typeof m['_' + name] === 'function';
    const f = {
      run: m.cwrap('schnitt_run', 'number', ['string']),
      message: m.cwrap('schnitt_message', 'string', []),
      rgba: m.cwrap('schnitt_rgba', 'number', []),
      report: m.cwrap('schnitt_report', 'string', []),
      json: m.cwrap('schnitt_json', 'string', []),
      commandLine: m.cwrap('schnitt_command_line', 'string', []),
      png: m.cwrap('schnitt_png', 'number', []),
      plot: m.cwrap('schnitt_plot', 'number', []),
      bytes: m.cwrap('schnitt_bytes', 'number', []),
      bytesLength: m.cwrap('schnitt_bytes_length', 'number', []),
    };
    for (const kind of ['svg', 'pdf']) {
      if (has('schnitt_' + kind)) {
        f[kind] = m.cwrap('schnitt_' + kind, 'number', []);
        document.querySelector('[data-download="' + kind + '"]').hidden = false;
      }
    }
    if (has('schnitt_explore_start') && has('schnitt_explore_event')) {
      f.exploreStart = m.cwrap('schnitt_explore_start', 'number', ['string']);
      f.exploreEvent = m.cwrap('schnitt_explore_event', 'number',
                               ['number', 'number', 'number', 'number']);
    }
    return f;
  }

  view = readFragment(location.hash).view;
  document.documentElement.classList.toggle('embed', view === 'canvas');
  // Sized in the browser's first frame, so that its layout falls in the time the module's code is
  // compiled rather than before its bytes are taken in.
  requestAnimationFrame(fitCanvas);

  // Where each function's code starts in the module's bytes, for the glue's converter of code
  // places (a run-time error's location), which it makes itself only when it fetches the bytes.
  function codeOffsets(b, into) {
    let at = 8;
    const leb = () => {
      let value = 0;
      let scale = 1;
      let byte;
      do {
        byte = b[at++];
        value += (byte & 127) * scale;
        scale *= 128;
      } while (byte & 128);
      return value;
    };
    let imports = 0;
    while (at < b.length) {
      const section = b[at++];
      const end = leb() + at;
      if (section === 2) {
        for (let n = leb(); n > 0; --n) {
          at = leb() + at;  // the module's name (its length read first)
          at = leb() + at;  // the import's
          const kind = b[at++];
          if (kind === 0) {
            ++imports;
            leb();
          } else if (kind === 1 || kind === 2) {
            at += kind === 1 ? 1 : 0;  // a table's type of element
            const limits = leb();
            leb();
            if (limits & 1)
              leb();
          } else if (kind === 3) {
            at += 2;
          } else {
            at += 1;
            leb();
          }
        }
        into.import_functions = imports;
      } else if (section === 10) {
        let index = imports;
        for (let n = leb(); n > 0; --n) {
          const size = leb();
          into.offset_map[index++] = at;
          into.func_starts.push(at);
          at += size;
        }
        return;
      }
      at = end;
    }
  }

  function cannotStart(error) {
    document.documentElement.classList.remove('starting');
    failure.hidden = false;
    canvas.hidden = true;
    failure.textContent = 'The program could not be started in this browser: ' + error +
      (location.protocol === 'file:'
        ? '. A browser loads the module only from a web server: `make web` serves this folder.'
        : '');
  }

  // The module from the code index.html compiles as it loads (the glue fetches it itself where
  // the page has not).
  const settings = { print: () => {}, printErr: () => {} };
  if (window.schnittCode) {
    const offsets = { offset_map: {}, func_starts: [], name_map: {}, import_functions: 0 };
    settings.wasmOffsetData = offsets;
    settings.instantiateWasm = (imports, receive) => {
      window.schnittCode.then(([code, bytes]) => {
        codeOffsets(new Uint8Array(bytes), offsets);
        return WebAssembly.instantiate(code, imports).then((instance) => receive(instance, code));
      }).catch(cannotStart);
      return {};
    };
  }
  if (typeof createSchnitt !== 'function') {
    cannotStart('schnitt.js did not load');
    return;
  }
  createSchnitt(settings).then((m) => {
    mod = m;
    fn = functionsOf(m);
    firstScene();
  }, cannotStart);
})();
