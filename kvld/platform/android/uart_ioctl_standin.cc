#include "platform/android/uart_ioctl_standin.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {
std::mutex g_lock;
std::string g_line_path;
int32_t g_bt_wake_level = 0;
uint64_t g_written = 0;  // bytes written on the line since it was opened

void send_line(const char* text) {
  struct stat st;
  if (g_line_path.empty() || stat(g_line_path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (g_line_path.size() >= sizeof(addr.sun_path)) return;
  std::memcpy(addr.sun_path, g_line_path.c_str(), g_line_path.size() + 1);
  int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return;
  (void)sendto(s, text, strlen(text), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  close(s);
}
}  // namespace

void uart_ioctl_set_device(const std::string& tty_path) {
  std::lock_guard<std::mutex> g(g_lock);
  g_line_path = tty_path.empty() ? std::string() : tty_path + ".line";
  g_written = 0;
  send_line("OPEN");
}

void uart_ioctl_written(size_t n) {
  std::lock_guard<std::mutex> g(g_lock);
  g_written += n;
}

void uart_ioctl_line_closed() {
  std::lock_guard<std::mutex> g(g_lock);
  char text[48];
  snprintf(text, sizeof(text), "CLOSE %llu", static_cast<unsigned long long>(g_written));
  send_line(text);
}

int uart_ioctl(int /*fd*/, unsigned long request, void* arg) {
  std::lock_guard<std::mutex> g(g_lock);
  char text[48];
  switch (request) {
    case UART_IOCTL_BT_WAKE_ASSERT:
    case UART_IOCTL_BT_WAKE_DEASSERT:
      g_bt_wake_level = request == UART_IOCTL_BT_WAKE_ASSERT ? 1 : 0;
      snprintf(text, sizeof(text), "BT_WAKE %d %llu", int(g_bt_wake_level),
               static_cast<unsigned long long>(g_written));
      send_line(text);
      return 0;
    case UART_IOCTL_BT_WAKE_GET:
      if (arg == nullptr) return -1;
      std::memcpy(arg, &g_bt_wake_level, sizeof(g_bt_wake_level));
      return 0;
    case UART_IOCTL_SCO_UP:
    case UART_IOCTL_SCO_DOWN: {
      if (arg == nullptr) return -1;
      tUART_SCO_ARG sco;
      std::memcpy(&sco, arg, sizeof(sco));
      snprintf(text, sizeof(text), "%s %u %u", request == UART_IOCTL_SCO_UP ? "SCO_UP" : "SCO_DOWN",
               unsigned(sco.handle), unsigned(sco.value));
      send_line(text);
      return 0;
    }
    default:
      return -1;
  }
}
