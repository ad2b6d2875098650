// Test fixture: a legacy installation in a temporary folder. It holds an
// install folder (the legacy files), a work folder and the engine's own base
// folder, the legacy registry key naming the first two (a registry file on
// Linux, the prefix's registry under wine), and points TILLGATE_REGISTRY and
// TILLGATE_PATH at them for its lifetime. The trace level and log writer,
// which every adapter replaces, come back when it ends.
#ifndef TILLGATE_TESTS_LEGACY_LEGACY_INSTALL_H
#define TILLGATE_TESTS_LEGACY_LEGACY_INSTALL_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/tillgate.h"
#include "support/files.h"
#include "support/local_env.h"
#include "support/recording_log_writer.h"

namespace test_support {

class LegacyInstall {
 public:
  // with_key false: the registry file holds no key, so the lookup finds none.
  explicit LegacyInstall(bool with_key = true) {
    char tmpl[] = "/tmp/tg_legacy_XXXXXX";
    root_.path = test_support::MakeTempDir(tmpl);
    install = root_.path + "/install";
    work = root_.path + "/work";
    base = root_.path + "/base";
    for (std::string const* d : {&install, &work, &base}) std::filesystem::create_directory(*d);
    // The work folder as the registry writes it, with "\" and no final one.
    std::string work_path = work;
    for (char& c : work_path) {
      if (c == '/') c = '\\';
    }
    registry_.reset(new RegistryKeys(
        root_.path + "/registry.ini",
        with_key ? "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tovrin\\Pelkor Auth Library]\n"
                   "IniPath=" +
                       install + "\nWorkPath=" + work_path + "\n"
                 : std::string("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Elsewhere]\nIniPath=/\n")));
    registry_env_.reset(new ScopedEnv("TILLGATE_REGISTRY", (root_.path + "/registry.ini").c_str()));
    base_env_.reset(new ScopedEnv(tillgate::cfg_env_name, base.c_str()));
  }
  ~LegacyInstall() {
    base_env_.reset();
    registry_env_.reset();
    registry_.reset();
  }
  LegacyInstall(LegacyInstall const&) = delete;
  LegacyInstall& operator=(LegacyInstall const&) = delete;

  // Writes a legacy file into the install folder.
  void Install(std::string const& name, std::string const& text) const {
    std::ofstream(install + "/" + name, std::ios::binary | std::ios::trunc) << text;
  }
  // A "cashreg.ini" for the terminal at 127.0.0.1:port, plus extra lines.
  void Terminal(int port, std::string const& extra = std::string()) const {
    Install("cashreg.ini", "PORT=ETH\nPORT_IP=" + std::to_string(port) + "\n" + extra);
  }
  // A "cashreg.ini" whose terminal refuses every connection.
  void NoTerminal(std::string const& extra = std::string()) const { Terminal(ClosedPort(), extra); }
  std::string WorkFile(std::string const& name) const { return ReadFile(work + "/" + name); }
  bool WorkFileExists(std::string const& name) const {
    return std::filesystem::exists(work + "/" + name);
  }

  // Records the log from here on, replacing the writer an adapter installed.
  test_support::RecordingLogWriter& Log(tracelog::LEVEL level = tracelog::LEVEL_TRACE) {
    log_ = std::make_shared<test_support::RecordingLogWriter>();
    tracelog::SetLogWriter(log_);
    tracelog::SetLevel(level);
    return *log_;
  }

  std::string install;
  std::string work;
  std::string base;

 private:
  // Removed last, once the log writer that may hold a file in it is gone.
  struct Folder {
    std::string path;
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } root_;
  test_support::ScopedLogCapture restore_;
  std::unique_ptr<RegistryKeys> registry_;
  std::unique_ptr<ScopedEnv> registry_env_;
  std::unique_ptr<ScopedEnv> base_env_;
  std::shared_ptr<test_support::RecordingLogWriter> log_;
};

}  // namespace test_support

#endif  // TILLGATE_TESTS_LEGACY_LEGACY_INSTALL_H
