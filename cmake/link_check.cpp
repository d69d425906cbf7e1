// Linked with every object of one subsystem library and only the layers below it: the build
// fails when the library calls into a layer above its own.
int main() {
  return 0;
}
