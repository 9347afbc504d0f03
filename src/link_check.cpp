// The program of every link check (see CMakeLists.txt): it does nothing, and links only
// while the objects linked with it call nothing outside the modules they name.
int main() {
  return 0;
}
