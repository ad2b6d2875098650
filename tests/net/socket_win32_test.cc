// The Windows socket layer: its Winsock error mapping.
#include <gtest/gtest.h>

#include <winsock2.h>

#include "net/Net_Link.h"
#include "net/socket.h"

using namespace pos_net;

namespace {

// Winsock codes map to the same link codes as their POSIX counterparts. WSAESHUTDOWN also counts
// as a lost connection, and would-block and not-a-socket fall into the generic socket error. Each
// predicate recognises its own code.
TEST(SocketWin32, WinsockErrorsMapToLinkErrors) {
  const struct {
    int error;
    int code;
  } cases[] = {
      {WSAEADDRINUSE, NET_ERR_ADDR_IN_USE},  {WSAEALREADY, NET_ERR_IN_PROGRESS},
      {WSAEISCONN, NET_ERR_IN_PROGRESS},     {WSAECONNABORTED, NET_ERR_CONN_LOST},
      {WSAECONNRESET, NET_ERR_CONN_LOST},    {WSAESHUTDOWN, NET_ERR_CONN_LOST},
      {WSAECONNREFUSED, NET_ERR_REFUSED},    {WSAEHOSTUNREACH, NET_ERR_HOST_UNREACH},
      {WSAEMSGSIZE, NET_ERR_MSG_SIZE},       {WSAENETDOWN, NET_ERR_NET_UNREACH},
      {WSAENETUNREACH, NET_ERR_NET_UNREACH}, {WSAENOTCONN, NET_ERR_NOT_CONNECTED},
      {WSAETIMEDOUT, NET_ERR_TIMEOUT},       {WSAEWOULDBLOCK, NET_ERR_SOCKET},
      {WSAENOTSOCK, NET_ERR_SOCKET},
  };
  for (auto const& c : cases) EXPECT_EQ(c.code, sock::MapError(c.error)) << c.error;
  EXPECT_TRUE(sock::IsWouldBlock(WSAEWOULDBLOCK));
  EXPECT_TRUE(sock::IsInProgress(WSAEINPROGRESS));
  EXPECT_TRUE(sock::IsAlready(WSAEALREADY));
  EXPECT_TRUE(sock::IsConnected(WSAEISCONN));
  EXPECT_TRUE(sock::IsInterrupted(WSAEINTR));
}

// Windows Sockets is started by the first user and stopped by the last.
TEST(SocketWin32, StartupIsCountedWithItsUsers) {
  // Startup is counted: after two Startups and one Cleanup, sockets can still be created. After
  // the second Cleanup, Create fails and LastError reports WSANOTINITIALISED.
  ASSERT_EQ(0, sock::Startup());
  ASSERT_EQ(0, sock::Startup());
  sock::Cleanup();
  sock::Handle s = sock::Create(sock::kStream);
  EXPECT_NE(sock::kInvalid, s);  // one user left: still started
  sock::Close(s);
  sock::Cleanup();
  EXPECT_EQ(sock::kInvalid, sock::Create(sock::kStream));
  EXPECT_EQ(WSANOTINITIALISED, sock::LastError());
}

}  // namespace
