// The command line that draws a scene again: what an exploration answers with.
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "platform/numbers/decimal.h"
#include "scenario/options.h"  // plainDecimal
#include "scenario/scenario.h"

// The shortest decimal that reads back as x, without its exponent where the plain digits stay
// short (10 rather than 1e+01): the same digits with the point moved, so the value is the same.
std::string plainDecimal(Real x) {
  const std::string text = decimalFromReal(x);
  const std::size_t e = text.find('e');
  if (e == std::string::npos)
    return text;
  const int exponent = std::atoi(text.c_str() + e + 1);
  if (exponent < -6 || exponent > 20)
    return text;
  const bool negative = text[0] == '-';
  std::string digits;
  for (char c : text.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
    if (c != '.')
      digits += c;
  }
  // The digits stand for d.ddd x 10^exponent: the point goes after exponent + 1 of them.
  const int point = exponent + 1;
  std::string plain;
  if (point <= 0)
    plain = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  else if (static_cast<std::size_t>(point) >= digits.size())
    plain = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  else
    plain = digits.substr(0, static_cast<std::size_t>(point)) + "." +
            digits.substr(static_cast<std::size_t>(point));
  return (negative ? "-" : "") + plain;
}

std::string sceneCommandLine(const Scene& s) {
  auto list = [](std::initializer_list<Real> values) {
    std::string out;
    for (Real v : values)
      out += (out.empty() ? "" : ",") + plainDecimal(v);
    return out;
  };
  const Scene builtIn = builtInScene();
  std::string text = "schnitt --line " +
                     list({s.line.base.x, s.line.base.y, s.line.dir.x, s.line.dir.y}) +
                     " --circle " + list({s.circle.centre.x, s.circle.centre.y, s.circle.radius});
  if (s.cmPerUnit != builtIn.cmPerUnit)
    text += " --scale " + list({s.cmPerUnit});
  if (s.world.xmin != builtIn.world.xmin || s.world.ymin != builtIn.world.ymin)
    text += " --corner " + list({s.world.xmin, s.world.ymin});
  return text;
}
