// Placeholder until the daemon's start-up lands.
int kvl_main(int, char**) { return 0; }
