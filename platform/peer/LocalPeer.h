#pragma once
// Who is at the other end of a connection made on this computer, and
// whether that user is one of this process's own: root, its user, or a
// member of its group (the users who could open a local endpoint of mode
// 0660 owned by this process's user and group).

#include <cstdint>
#include <string>
#include <vector>

namespace velkor::peer {

// The user at the other end of a loopback TCP connection, asked of the
// kernel for that one connection (its addresses and ports on both ends) in
// the established state; -1 when none is found. A closed or closing socket
// (which the kernel reports as root's) never counts.
int64_t LoopbackPeerUser(int Fd);

// Its two roads apart, for the tests: the kernel's socket diagnostics alone
// (-2 where the kernel has none), and the /proc tables alone (the road of a
// kernel without them).
int64_t KernelPeerUser(int Fd);
int64_t TablePeerUser(int Fd);

// Whether the user may use what this process serves locally; -1 never.
bool LocalUserAdmitted(int64_t Uid);

// Whether a connected TCP socket's other end is a loopback address.
bool LoopbackConnection(int Fd);

// Whether a server that runs as Uid may be taken for one of this system's
// own on loopback: root, this process's user, or one of the service users
// named; -1 never.
bool ServerUserTrusted(int64_t Uid, const std::vector<std::string>& ServiceUsers);

// "nobody (uid 65534)", or "uid 1234" for a user without a name.
std::string UserText(int64_t Uid);

}  // namespace velkor::peer
