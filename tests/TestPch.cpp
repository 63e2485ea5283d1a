// Only here to precompile the test programs' common headers.
int main() { return 0; }
