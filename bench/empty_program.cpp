// The baseline of the whole-run figures: a C++ program that does nothing, built and linked as
// schnitt is, so that the ratio leaves out what every program of this build pays for starting.
int main() {
  return 0;
}
