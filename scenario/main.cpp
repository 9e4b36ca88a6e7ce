// schnitt: intersects a straight line with a circle and shows both with a report.
#include "platform/platform.h"

int main() {
  platformStart();
  return 0;
}
