// Stand-in for Android's local sockets: Linux stream sockets in the
// abstract namespace (or, for the filesystem namespace, under the device
// root).
#pragma once

#include <sys/socket.h>

#define ANDROID_SOCKET_NAMESPACE_ABSTRACT 0
#define ANDROID_SOCKET_NAMESPACE_RESERVED 1
#define ANDROID_SOCKET_NAMESPACE_FILESYSTEM 2

// Binds s to name and listens; 0 or -1.
int socket_local_server_bind(int s, const char* name, int namespace_id);
// A new listening socket, or -1.
int socket_local_server(const char* name, int namespace_id, int type);
// Connects fd to name; 0 or -1.
int socket_local_client_connect(int fd, const char* name, int namespace_id, int type);
// A new connected socket, or -1.
int socket_local_client(const char* name, int namespace_id, int type);
