int kvl_main(int, char**);
int main(int argc, char** argv) { return kvl_main(argc, argv); }
