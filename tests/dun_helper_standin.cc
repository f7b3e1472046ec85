// A stand-in for the dial-up launcher: records its arguments in
// $KVL_DEVICE_ROOT/data/dun_helper_args (one line) and its process id in
// data/dun_helper_pids, connects to the
// abstract local socket its last argument names and echoes every byte it
// reads until the socket closes or SIGTERM ends it.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  const char* root = std::getenv("KVL_DEVICE_ROOT");
  std::string line;
  for (int i = 0; i < argc; ++i) line += std::string(i ? " " : "") + argv[i];
  if (root != nullptr) {
    const std::string path = std::string(root) + "/data/dun_helper_args";
    if (FILE* f = std::fopen(path.c_str(), "a")) {
      std::fprintf(f, "%s\n", line.c_str());
      std::fclose(f);
    }
    if (FILE* f = std::fopen((std::string(root) + "/data/dun_helper_pids").c_str(), "a")) {
      std::fprintf(f, "%d\n", int(getpid()));
      std::fclose(f);
    }
  }
  if (argc < 4) return 2;
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const size_t n = std::min(std::strlen(argv[argc - 1]), sizeof(a.sun_path) - 2);
  std::memcpy(a.sun_path + 1, argv[argc - 1], n);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), socklen_t(offsetof(sockaddr_un, sun_path) + 1 + n)) != 0) return 3;
  char buf[4096];
  for (;;) {
    const ssize_t r = read(fd, buf, sizeof(buf));
    if (r <= 0) return 0;
    if (write(fd, buf, size_t(r)) != r) return 4;
  }
}
