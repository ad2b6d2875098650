/*
 * GPRS interface whose status follows the resource's GPRS readiness and whose links are TCP/IP,
 * wrapped in SSL when selected. Configure can replace the default balance text. The connection
 * information and the USSD balance answer are demonstration values; mode, level and balance come
 * from a generator seeded with the time.
 */
#include "net/Net_InterfaceGPRS.h"

#include <cstdio>
#include <ctime>
#include <random>

#include "foundation/ex/resource.h"
#include "net/Net_LinkTCPIP.h"

namespace pos_net {

namespace {

// Demonstration draws come from a generator of their own, seeded with the
// time at each call, so the process's C random generator is left alone.
std::minstd_rand SeededNow() {
  // The seed is whole seconds, so calls within the same second make the same draws.
  return std::minstd_rand(static_cast<std::minstd_rand::result_type>(std::time(nullptr)));
}

const char kBalanceRequest[] = "*100*1#";

}  // namespace

Net_InterfaceGPRS::Net_InterfaceGPRS() : INet_Interface_GPRS(NET_IFACE_GPRS), balance_("655.34") {}

std::string Net_InterfaceGPRS::FormatBalance(int r) {
  char text[32];
  // r = 12305 gives "Balance: 123.5 RUB".
  std::snprintf(text, sizeof(text), "Balance: %d.%d RUB", r / 100, r % 100);
  return text;
}

int Net_InterfaceGPRS::vConfigure(TlvBuff const& cfg) {
  tlvtag_t balance = cfg.get(IFACE_TAG_GPRS_BALANCE);
  // Only a present tag replaces the balance; without it, "655.34" or the last configured value
  // stays.
  if (balance) balance_ = balance.value<std::string>(balance_);
  return 0;
}

int Net_InterfaceGPRS::vStart() { return 0; }
int Net_InterfaceGPRS::vStop() { return 0; }

int Net_InterfaceGPRS::vStatus() {
  return ex::Resource::GetInstance().IsReadyGprs() ? IFACE_UP : IFACE_DOWN;
}

INet_Link* Net_InterfaceGPRS::vGetLink(TlvBuff const& settings) {
  const bool ssl = SslSelected(settings);
  return WrapSelectedSsl(ssl, settings, new Net_LinkTCPIP(settings));
}

int Net_InterfaceGPRS::vGetConnectionInfo(TlvBuff& out) {
  out.set<std::string>(IFACE_TAG_ADDRESS, "192.168.100.111");
  out.set<std::string>(IFACE_TAG_GPRS_APN, "internet");
  std::minstd_rand gen = SeededNow();
  // Mode is 2 or 3 from the first draw; level is 0..5 from the second draw of the same generator.
  out.set<unsigned char>(IFACE_TAG_GPRS_MODE, static_cast<unsigned char>(2 + gen() % 2));
  out.set<unsigned char>(IFACE_TAG_GPRS_LEVEL, static_cast<unsigned char>(gen() % 6));
  out.set<std::string>(IFACE_TAG_GPRS_OPERATOR, "Demo Operator");
  out.set<std::string>(IFACE_TAG_GPRS_BALANCE, balance_);
  return 0;
}

// The default parameters are the same values as the connection information.
void Net_InterfaceGPRS::vGetDefaultParameters(TlvBuff& out) { vGetConnectionInfo(out); }

void Net_InterfaceGPRS::vUssdRequest(std::string const& request, std::string& response) {
  // Only the exact string gets a balance; any other request gets the usage hint.
  if (request != kBalanceRequest) {
    response = "For balance use *100*1#";
    return;
  }
  // The % 100000 keeps r in 0..99999, so the balance stays below 1000.
  response = FormatBalance(static_cast<int>(SeededNow()() % 100000));
}

}  // namespace pos_net
