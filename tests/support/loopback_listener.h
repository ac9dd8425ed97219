#pragma once
// A listening TCP socket on 127.0.0.1 for the tests' own stand-in servers.

namespace test_support {

// The socket (close-on-exec, address reuse on, a backlog of 16) listening on the port; -1 when it
// cannot be had.
int listen_on_loopback(int port);

}  // namespace test_support
