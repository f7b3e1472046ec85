// HCI TCP tunnel: the H4 byte stream over TCP in place of the tty, after
// a 4-byte little-endian line speed. Address "0.0.0.0" listens (on the
// loopback address only: the stream carries link keys unauthenticated);
// any other address is connected to.
#pragma once

#include <cstdint>

// The connected socket, or a negative value.
int bthw_client_open(const char* address, int port, uint32_t baud);
// Connects, retrying once a second until it succeeds.
int wsock_connect(const char* address, int port);
// Accepts one connection on the (kept) listening socket; -1 on failure.
int wsock_listen(int port);
// The peer used when no -hwtun address was given: the setting
// "service.zntv.bt.hwtun_addr", by default the development host as an
// Android emulator reaches it.
const char* bthw_default_peer_addr();
// Closes the kept listening socket (tests).
void bthw_close_listener();
// A check the connect and accept loops ask between attempts (and every
// 100 ms while they wait): true ends them with -1, so that a stop of the
// daemon is never held up by a peer that does not come.
void bthw_set_abort_check(bool (*abort_check)());
