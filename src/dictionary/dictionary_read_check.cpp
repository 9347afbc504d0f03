// Linked from the read side's objects and common alone (see CMakeLists.txt): it builds only
// while the read side calls nothing of the build side.
int main() {
  return 0;
}
