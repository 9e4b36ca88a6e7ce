// The HP-GL pen commands that mirror the screen drawing on the plotter.
#include "plot/plotter/plotter.h"

namespace {

constexpr char labelEnd = 3;  // ETX ends a label's text

void write(std::initializer_list<ChannelItem> items) {
  plotterState().plotChannel.write(items);
}

}  // namespace

void penUpMove(DevicePoint p) {
  write({"PU;PA", p.x, ',', p.y, ';'});
}

void penDownMove(DevicePoint p, std::int16_t pen) {
  // The pen is chosen again for every segment: nothing keeps track of the one the plotter holds.
  write({"SP", pen, ';'});
  write({"PD;PA", p.x, ',', p.y, ';'});
}

void plotterRect(DeviceRect r, std::int16_t pen) {
  // Counter-clockwise on paper, from the lower-left corner back to it.
  penUpMove(DevicePoint{r.left, r.bottom});
  penDownMove(DevicePoint{r.right, r.bottom}, pen);
  penDownMove(DevicePoint{r.right, r.top}, pen);
  penDownMove(DevicePoint{r.left, r.top}, pen);
  penDownMove(DevicePoint{r.left, r.bottom}, pen);
  write({"PU"});
}

void plotterThinPen() {
  write({"PW0.1"});
}

void plotterDefaultPen() {
  write({"PW"});
}

void plotterCharSize() {
  write({"SI,0.09,0.2"});
}

void plotterLabel(std::string_view text) {
  write({"LB", text, labelEnd, ';'});
}
