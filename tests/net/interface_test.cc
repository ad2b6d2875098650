// Interface status rules, link making, SSL selection and demonstration values.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

#include "foundation/ex/resource.h"
#include "foundation/tlv/tlvbuff.h"
#include "net/Net_Interface.h"
#include "net/Net_InterfaceEth.h"
#include "net/Net_InterfaceGPRS.h"
#include "net/Net_InterfaceRS232.h"
#include "net/Net_InterfaceWifi.h"
#include "net/Net_LinkSSL.h"
#include "support/recording_log_writer.h"
#include "support/scripted_link.h"
#include "support/platform.h"

using namespace pos_net;

namespace {

// An interface whose hooks return scripted values and count their calls.
class ScriptedInterface : public INet_Interface {
 public:
  // The type passed to the base is ETH, but the tests only use this class for its status and hook
  // behaviour.
  ScriptedInterface() : INet_Interface(NET_IFACE_ETH) {}
  // For example, {2, 1} makes the first vStatus call return 2 and every later call return 1.
  std::vector<int> statuses;  // successive vStatus results; the last repeats
  int start_result = 0;
  int stop_result = 0;
  int starts = 0, stops = 0;
  // ForceStatus writes the cached status directly, and RawStatus reads it back without calling
  // vStatus, so a test can set and check the state that Start and Stop act on.
  void ForceStatus(int s) { status_ = s; }
  int RawStatus() const { return status_; }

 protected:
  // The fixed result -7 makes the error stored by Configure recognisable in
  // RestartKeepsTheStoredError.
  int vConfigure(TlvBuff const&) override { return -7; }
  int vStart() override {
    ++starts;
    return start_result;
  }
  int vStop() override {
    ++stops;
    return stop_result;
  }
  int vStatus() override {
    int s = statuses.front();
    if (statuses.size() > 1) statuses.erase(statuses.begin());
    return s;
  }
  INet_Link* vGetLink(TlvBuff const&) override { return nullptr; }
};

// In this table, status 0 is unknown, 1 up and 2 down. From unknown, Start asks vStatus once and
// calls vStart only on learning 2. States 3 and 4 skip the hook on Start, and 4 or a learned 7
// give NET_ERR_IO. Stop calls vStop from up, 3 or 4 and leaves status 2 even when the hook fails.
// Stop from unknown returns NET_ERR_IO without asking vStatus.
TEST(InterfaceTest, StartAndStopFollowTheStatus) {
  const struct {
    const char* name;
    bool stop;  // Stop, else Start
    int status_before;
    std::vector<int> statuses;
    int hook_result;
    int expect_result;
    int expect_status;
    int expect_hook_calls;
  } cases[] = {
      {"start unknown, learns up", false, 0, {1}, 0, 0, 1, 0},
      {"start unknown, learns down, starts", false, 0, {2, 1}, 0, 0, 1, 1},
      {"start down, start fails", false, 2, {1}, -5, -5, 2, 1},
      {"start up", false, 1, {2}, -5, 0, 1, 0},
      {"start state 3", false, 3, {2}, -5, 0, 3, 0},
      {"start state 4", false, 4, {2}, 0, NET_ERR_IO, 4, 0},
      {"start unknown, learns 7", false, 0, {7}, 0, NET_ERR_IO, 7, 0},
      {"stop down", true, 2, {1}, -5, 0, 2, 0},
      {"stop up", true, 1, {1}, -5, -5, 2, 1},
      {"stop state 3", true, 3, {1}, 0, 0, 2, 1},
      {"stop state 4", true, 4, {1}, 0, 0, 2, 1},
      {"stop unknown", true, 0, {1}, 0, NET_ERR_IO, 0, 0},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedInterface iface;
    iface.ForceStatus(c.status_before);
    iface.statuses = c.statuses;
    // One value fills both hook results because each case runs only one of Start and Stop.
    iface.start_result = iface.stop_result = c.hook_result;
    int rc = c.stop ? iface.Stop() : iface.Start();
    EXPECT_EQ(c.expect_result, rc);
    // In every case the stored error equals the returned code.
    EXPECT_EQ(c.expect_result, iface.GetLastError());
    EXPECT_EQ(c.expect_status, iface.RawStatus());
    EXPECT_EQ(c.expect_hook_calls, c.stop ? iface.stops : iface.starts);
  }
}

// Restart calls vStop and vStart once each. Both return -3, yet Restart returns -7, the error that
// Configure stored earlier.
TEST(InterfaceTest, RestartKeepsTheStoredError) {
  ScriptedInterface iface;
  iface.Configure(TlvBuff());
  EXPECT_EQ(-7, iface.GetLastError());  // Configure stores the hook's result
  iface.start_result = iface.stop_result = -3;
  EXPECT_EQ(-7, iface.Restart());
  EXPECT_EQ(1, iface.starts);
  EXPECT_EQ(1, iface.stops);
}

// Types 0 to 6 have names. Both 9 and -1 fall outside that range and give UNKNOWN. Type 5 is named
// USB here, while the factory's USB interface reports RS232.
TEST(InterfaceTest, TypeNames) {
  const struct {
    int type;
    const char* name;
  } cases[] = {{0, "ETH"}, {1, "WIFI"},   {2, "GPRS"},    {3, "GSM"},     {4, "RS232"},
               {5, "USB"}, {6, "DIALUP"}, {9, "UNKNOWN"}, {-1, "UNKNOWN"}};
  for (auto const& c : cases) {
    // A local class inside the loop gives one interface for each raw type value, including values
    // that are not valid enum members.
    struct AnyType : INet_Interface {
      explicit AnyType(int t) : INet_Interface(static_cast<NET_IFACE_TYPE>(t)) {}
      int vConfigure(TlvBuff const&) override { return 0; }
      int vStart() override { return 0; }
      int vStop() override { return 0; }
      int vStatus() override { return 1; }
      INet_Link* vGetLink(TlvBuff const&) override { return nullptr; }
    } iface(c.type);
    EXPECT_STREQ(c.name, iface.GetInterfaceTypeName()) << c.type;
  }
}

TlvBuff LoopbackRecord() {
  TlvBuff rec;
  rec.set<std::string>(LINK_TAG_HOST, "127.0.0.1");
  rec.set<std::string>(LINK_TAG_PORT, "1");
  return rec;
}

// Only a 4-byte integer 1 at the SSL element selects SSL. An absent element or the value 2 gives
// plain TCP/IP. A 1-byte value logs a length mismatch and does not select SSL. The SSL link starts
// unconfigured: Connect gives NET_ERR_NOT_CONNECTED and Send gives NET_ERR_IO.
TEST(InterfaceTest, SslSelectionWrapsTheLink) {
  // Capture runs at FATAL level because the length-mismatch message is logged at that level.
  test_support::ScopedLogCapture log(tracelog::LEVEL_FATAL);
  const struct {
    const char* name;
    bool present;
    bool one_byte;
    int value;
    NET_LINK_TYPE expect_type;
    bool logged;
  } cases[] = {
      {"absent", false, false, 0, NET_LINK_TCPIP, false},
      {"4-byte 1", true, false, 1, NET_LINK_SSL, false},
      {"4-byte 2", true, false, 2, NET_LINK_TCPIP, false},
      {"1-byte 1", true, true, 1, NET_LINK_TCPIP, true},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is cleared for each case, so the final check sees only the messages from that case's
    // two GetLink calls.
    log.writer().Clear();
    TlvBuff rec = LoopbackRecord();
    if (c.present && c.one_byte)
      rec.set<unsigned char>(LINK_TAG_SSL, static_cast<unsigned char>(c.value));
    else if (c.present)
      rec.set<int>(LINK_TAG_SSL, c.value);
    // Ownership passes to a unique_ptr as the first step of each iteration, so both interfaces are
    // freed.
    for (INet_Interface* iface : {static_cast<INet_Interface*>(new Net_InterfaceEth),
                                  static_cast<INet_Interface*>(new Net_InterfaceGPRS)}) {
      std::unique_ptr<INet_Interface> owner(iface);
      std::unique_ptr<INet_Link> link(iface->GetLink(rec));
      ASSERT_NE(nullptr, link);
      EXPECT_EQ(c.expect_type, link->GetLinkType());
      if (c.expect_type == NET_LINK_SSL) {
        EXPECT_EQ(LINK_UNCONFIGURED, link->GetLinkStatus());
        EXPECT_EQ(NET_ERR_NOT_CONNECTED, link->Connect());
        EXPECT_EQ(NET_ERR_IO, link->Send("x", 1, 0));
      } else {
        EXPECT_EQ(LINK_CONFIGURED, link->GetLinkStatus());
      }
    }
    // The mismatch line is expected only in the 1-byte case, and the same line appears for both
    // Eth and GPRS.
    EXPECT_EQ(c.logged, log.Contains("Tag 1F818065 requested len (4) not equal current (1)"));
  }
}

// The selection is read before the link reads the record.
TEST(InterfaceTest, SslSelectionIsReadBeforeTheLinkIsBuilt) {
  TlvBuff rec = LoopbackRecord();
  rec.set<unsigned char>(LINK_TAG_SSL, 1);
  // A 2-byte timeout element also produces a length mismatch when the link reads it. The order of
  // the two log lines shows that the SSL element is read first.
  const char two_bytes[] = {1, 0};
  rec.set(LINK_TAG_TIMEOUT_INT, two_bytes, sizeof two_bytes);
  for (INet_Interface* iface : {static_cast<INet_Interface*>(new Net_InterfaceEth),
                                static_cast<INet_Interface*>(new Net_InterfaceGPRS),
                                static_cast<INet_Interface*>(new Net_InterfaceRS232)}) {
    SCOPED_TRACE(iface->GetInterfaceTypeName());
    std::unique_ptr<INet_Interface> owner(iface);
    // A fresh capture for each interface means exactly two lines are expected for each one, RS232
    // included.
    test_support::ScopedLogCapture log(tracelog::LEVEL_FATAL);
    std::unique_ptr<INet_Link> link(iface->GetLink(rec));
    ASSERT_NE(nullptr, link);
    auto texts = log.Texts();
    ASSERT_EQ(2u, texts.size());
    EXPECT_NE(std::string::npos,
              texts[0].find("Tag 1F818065 requested len (4) not equal current (1)"));
    EXPECT_NE(std::string::npos,
              texts[1].find("Tag 1F818059 requested len (4) not equal current (2)"));
  }
}

// Answers for records that carry a marker element, so it leaves other tests alone.
constexpr uint32_t kMarker = 0x1F818066;
// This creator answers only for kind 0 with the marker element present and a base link given. It
// wraps the base in an SSL link built from an empty record.
Net_LinkSSL* MarkedSsl(NetLinkSslSelectionCriteria const& c) {
  if (c.kind != 0 || !c.settings->isset(kMarker) || !c.base) return nullptr;
  TlvBuff rec;
  return new Net_LinkSSL(rec, c.base);
}

// The static flag adds the creators once per process, so repeated runs of the test do not register
// them twice. The second creator always declines.
TEST(InterfaceTest, RegisteredSslCreatorIsAsked) {
  static bool registered = false;
  if (!registered) {
    SslLinkFactory::instance().add(MarkedSsl);
    SslLinkFactory::instance().add(
        [](NetLinkSslSelectionCriteria const&) -> Net_LinkSSL* { return nullptr; });
    registered = true;
  }
  TlvBuff rec = LoopbackRecord();
  rec.set<int>(LINK_TAG_SSL, 1);
  auto base = std::make_shared<test_support::ScriptedLink>();
  // With no marker, the registered creators decline and Create still returns a link. The use_count
  // of 1 shows that this link keeps no reference to base.
  std::unique_ptr<Net_LinkSSL> plain(Net_LinkSSL::Create(rec, base));
  ASSERT_NE(nullptr, plain);
  EXPECT_EQ(1, base.use_count());  // the fallback keeps no base link

  // Adding the marker makes MarkedSsl answer. The test tells its link apart by a maximum packet
  // size of ~0u.
  rec.set<std::string>(kMarker, "x");
  std::unique_ptr<Net_LinkSSL> chosen(Net_LinkSSL::Create(rec, base));
  ASSERT_NE(nullptr, chosen);
  EXPECT_EQ(NET_LINK_SSL, chosen->GetLinkType());
  EXPECT_EQ(~0u, chosen->GetMaxPacketSize());
}

// An empty record is enough for the serial interface to give a serial link, and SSL 1 wraps it in
// the same way as on Eth.
TEST(InterfaceTest, SerialInterfaceHandsOutSerialLinks) {
  Net_InterfaceRS232 iface;
  TlvBuff rec;
  std::unique_ptr<INet_Link> link(iface.GetLink(rec));
  ASSERT_NE(nullptr, link);
  EXPECT_EQ(NET_LINK_RS232, link->GetLinkType());
  rec.set<int>(LINK_TAG_SSL, 1);
  std::unique_ptr<INet_Link> wrapped(iface.GetLink(rec));
  ASSERT_NE(nullptr, wrapped);
  EXPECT_EQ(NET_LINK_SSL, wrapped->GetLinkType());
}

// After the first GetInterfaceStatus reports up, Stop succeeds, and Start from down returns 0
// again.
TEST(InterfaceTest, SerialStatusAndStop) {
  Net_InterfaceRS232 iface;
  EXPECT_EQ(NET_ERR_IO, iface.Stop());  // status not yet known
  EXPECT_EQ(IFACE_UP, iface.GetInterfaceStatus());
  EXPECT_EQ(0, iface.Stop());
  EXPECT_EQ(0, iface.Start());  // down: started, up again
  EXPECT_EQ(0, iface.Stop());
}

// Runs a test body in a fresh directory holding the given "resource.ini"
// (none when text is null), with the resource settings read from it.
class ResourceDir {
 public:
  // The template goes to MakeTempDir and the working directory moves into it, so resource.ini is
  // looked up in that directory. Reload makes the settings read the new file, or find none.
  explicit ResourceDir(const char* text) {
    char tmpl[] = "/tmp/tg_iface_XXXXXX";
    dir_ = test_support::MakeTempDir(tmpl);
    old_ = getcwd(nullptr, 0);
    EXPECT_EQ(0, chdir(dir_.c_str()));
    // The temporary stream is destroyed, and so flushed, at the end of this statement, before
    // Reload reads the file.
    if (text) std::ofstream(dir_ + "/resource.ini") << text;
    ex::Resource::GetInstance().Reload();
  }
  // Cleanup reverses the constructor's steps. Moving back out comes before rmdir, and the final
  // Reload drops the test's settings for later tests.
  ~ResourceDir() {
    std::remove((dir_ + "/resource.ini").c_str());
    EXPECT_EQ(0, chdir(old_));
    rmdir(dir_.c_str());
    // getcwd called with a null buffer allocates the path with malloc, hence free.
    std::free(old_);
    ex::Resource::GetInstance().Reload();
  }

 private:
  std::string dir_;
  char* old_;
};

// With no file, all three interfaces are up (1). The value 0 gives down (2). The rows show that
// "yes" also gives down, while 2 gives up.
TEST(InterfaceTest, StatusFromResourceSettings) {
  const struct {
    const char* ini;
    int eth, wifi, gprs;
  } cases[] = {
      {nullptr, 1, 1, 1},
      {"[net]\nethernet=0\nwifi=1\ngprs=0\n", 2, 1, 2},
      {"[net]\nethernet=yes\nwifi=0\ngprs=2\n", 2, 2, 1},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.ini ? c.ini : "(no file)");
    ResourceDir dir(c.ini);
    Net_InterfaceEth eth;
    Net_InterfaceWifi wifi;
    Net_InterfaceGPRS gprs;
    EXPECT_EQ(c.eth, eth.GetInterfaceStatus());
    EXPECT_EQ(c.wifi, wifi.GetInterfaceStatus());
    EXPECT_EQ(c.gprs, gprs.GetInterfaceStatus());
  }
}

// Tags are collected in stored order, so comparing vectors checks order as well as presence.
std::vector<uint32_t> Tags(TlvBuff const& buf) {
  std::vector<uint32_t> tags;
  tag_iterator it = buf.iterator();
  while (it.next()) tags.push_back(it->tag);
  return tags;
}

TEST(InterfaceTest, ConnectionInfoOnlyWhenUp) {
  ResourceDir dir(nullptr);
  TlvBuff cfg;
  cfg.set<std::string>(IFACE_TAG_GPRS_BALANCE, "12.50");
  cfg.set<std::string>(IFACE_TAG_WIFI_NAME, "shop");

  Net_InterfaceEth eth;
  TlvBuff out;
  EXPECT_EQ(-1, eth.GetConnectionInfo(out));  // status not yet known
  EXPECT_TRUE(out.empty());
  // The result is discarded, because the call is made only so that Eth learns its status.
  eth.GetInterfaceStatus();
  EXPECT_EQ(0, eth.GetConnectionInfo(out));
  EXPECT_EQ((std::vector<uint32_t>{IFACE_TAG_DHCP, IFACE_TAG_ADDRESS, IFACE_TAG_NETMASK,
                                   IFACE_TAG_GATEWAY}),
            Tags(out));
  EXPECT_EQ("10.0.0.198", out.get(IFACE_TAG_ADDRESS).value<std::string>(""));

  Net_InterfaceGPRS gprs;
  // Unlike Eth, GPRS is expected to return 0 here without a prior GetInterfaceStatus call.
  gprs.Configure(cfg);
  TlvBuff g;
  EXPECT_EQ(0, gprs.GetConnectionInfo(g));
  EXPECT_EQ((std::vector<uint32_t>{IFACE_TAG_ADDRESS, IFACE_TAG_GPRS_APN, IFACE_TAG_GPRS_MODE,
                                   IFACE_TAG_GPRS_LEVEL, IFACE_TAG_GPRS_OPERATOR,
                                   IFACE_TAG_GPRS_BALANCE}),
            Tags(g));
  EXPECT_EQ("12.50", g.get(IFACE_TAG_GPRS_BALANCE).value<std::string>(""));
  unsigned char mode = g.get(IFACE_TAG_GPRS_MODE).value<unsigned char>(0);
  // The mode and level vary between runs, so only their ranges are checked. The default 9 would
  // fail the level bound if the element were missing.
  EXPECT_TRUE(mode == 2 || mode == 3);
  EXPECT_LE(g.get(IFACE_TAG_GPRS_LEVEL).value<unsigned char>(9), 5);

  Net_InterfaceWifi wifi;
  wifi.Configure(cfg);
  TlvBuff w;
  EXPECT_EQ(0, wifi.GetConnectionInfo(w));
  EXPECT_EQ((std::vector<uint32_t>{IFACE_TAG_WIFI_NAME, IFACE_TAG_WIFI_LEVEL, IFACE_TAG_DHCP,
                                   IFACE_TAG_ADDRESS, IFACE_TAG_NETMASK, IFACE_TAG_GATEWAY}),
            Tags(w));
  EXPECT_EQ("shop", w.get(IFACE_TAG_WIFI_NAME).value<std::string>(""));
  // After DisconnectAP the configured name is gone.
  EXPECT_LT(wifi.GetQuality(), 5);
  EXPECT_EQ(0, wifi.DisconnectAP());
  EXPECT_EQ("", wifi.GetNetworkName());
}

// Down interfaces return 1, add nothing to the output, and report 0xFF quality.
TEST(InterfaceTest, DownInterfacesFillNothing) {
  ResourceDir dir("[net]\nwifi=0\ngprs=0\n");
  Net_InterfaceWifi wifi;
  Net_InterfaceGPRS gprs;
  TlvBuff out;
  EXPECT_EQ(1, wifi.GetConnectionInfo(out));
  EXPECT_EQ(1, gprs.GetConnectionInfo(out));
  EXPECT_EQ(0xFF, wifi.GetQuality());
  EXPECT_TRUE(out.empty());
}

// The rand sequence for seed 1234 is recorded first. The generator is then reseeded and one value
// drawn before the interface calls run. The next two draws must still match positions 2 and 3, so
// the demonstration values cannot come from rand.
TEST(InterfaceTest, DemonstrationValuesLeaveTheCRandomGeneratorAlone) {
  ResourceDir dir(nullptr);
  std::srand(1234);
  int expected[3] = {std::rand(), std::rand(), std::rand()};
  std::srand(1234);
  int first = std::rand();
  Net_InterfaceGPRS gprs;
  Net_InterfaceWifi wifi;
  TlvBuff out;
  std::string response;
  gprs.GetConnectionInfo(out);
  gprs.UssdRequest("*100*1#", response);
  wifi.GetConnectionInfo(out);
  wifi.GetQuality();
  EXPECT_EQ(expected[0], first);
  EXPECT_EQ(expected[1], std::rand());
  EXPECT_EQ(expected[2], std::rand());
}

// Only the exact string *100*1# gives a balance. A trailing space or any other request gives the
// hint. In the table, a draw maps to draw/100 and draw%100 joined by a dot with no padding: 12305
// gives 123.5 and 7 gives 0.7.
TEST(InterfaceTest, UssdBalance) {
  Net_InterfaceGPRS gprs;
  std::string response;
  gprs.UssdRequest("*100*1#", response);
  EXPECT_TRUE(std::regex_match(response, std::regex("Balance: [0-9]+\\.[0-9]+ RUB"))) << response;
  for (const char* other : {"", "*100#", "*100*1# "}) {
    gprs.UssdRequest(other, response);
    EXPECT_EQ("For balance use *100*1#", response);
  }
  const struct {
    int draw;
    const char* text;
  } cases[] = {{12305, "Balance: 123.5 RUB"},
               {0, "Balance: 0.0 RUB"},
               {99999, "Balance: 999.99 RUB"},
               {7, "Balance: 0.7 RUB"}};
  for (auto const& c : cases) EXPECT_EQ(c.text, Net_InterfaceGPRS::FormatBalance(c.draw));
}

// Successive scans alternate between two lists, and either list may come first. Every entry has
// empty text. A third scan gives four entries: the first is named after its value, and the last
// has value 5.
TEST(InterfaceTest, ScanAlternates) {
  Net_InterfaceWifi wifi;
  std::vector<std::string> names[2];
  for (auto& list : names)
    for (auto const& r : wifi.ScanNetwork()) {
      list.push_back(r.name);
      EXPECT_EQ("", r.text);
    }
  std::vector<std::string> even = {"network 0", "network 1", "network 4", "guest"};
  std::vector<std::string> odd = {"network 2", "network 3", "network 4", "guest"};
  EXPECT_TRUE((names[0] == even && names[1] == odd) || (names[0] == odd && names[1] == even));
  auto values = wifi.ScanNetwork();
  EXPECT_EQ(4u, values.size());
  EXPECT_EQ(values[0].name, "network " + std::to_string(values[0].value));
  EXPECT_EQ(5, values[3].value);
}

TEST(InterfaceTest, WifiGivesNoLink) {
  Net_InterfaceWifi wifi;
  EXPECT_EQ(nullptr, wifi.GetLink(LoopbackRecord()));
}

// Eth is down while Wifi and GPRS are up. GetDev returns the first interface that is up, in the
// order eth, wifi, gprs, and GetNextDev continues from there until it returns null. The
// two-argument GetDev picks by type index, and gives null when that interface is down or the index
// is unknown.
TEST(NetDeviceTest, PicksTheFirstInterfaceThatIsUp) {
  ScriptedInterface eth, wifi, gprs;
  eth.statuses = {2};
  wifi.statuses = {1};
  gprs.statuses = {1};
  NetDevice dev(&eth, &wifi, &gprs);
  EXPECT_FALSE(dev.IsEthernetAvailable());
  EXPECT_TRUE(dev.IsWiFiAvailable());
  EXPECT_FALSE(dev.IsInterfaceAvailable(nullptr));
  EXPECT_EQ(&wifi, dev.GetDev(0));
  EXPECT_EQ(&gprs, dev.GetNextDev(0));
  EXPECT_EQ(nullptr, dev.GetNextDev(0));
  EXPECT_EQ(&gprs, dev.GetDev(0, 2));
  EXPECT_EQ(nullptr, dev.GetDev(0, 0));  // Ethernet is down
  EXPECT_EQ(nullptr, dev.GetDev(0, 7));

  ScriptedInterface first;
  first.statuses = {2, 2, 1};  // comes up after a while
  // The extra fourth interface is returned once it comes up. Its statuses are {2, 2, 1}, so it is
  // down for two readings and GetDev(1000) has to wait for the third.
  NetDevice with_first(&eth, nullptr, nullptr, &first);
  EXPECT_EQ(&first, with_first.GetDev(1000));
  first.statuses = {1};
  // Even the largest wait value returns the fourth interface when it is already up.
  EXPECT_EQ(&first, with_first.GetDev(~0ull));  // the longest wait still looks
}

}  // namespace
