#ifndef TILLGATE_FOUNDATION_UTILS_DES_H
#define TILLGATE_FOUNDATION_UTILS_DES_H

#include <string>

namespace ex {
namespace crypt {

// DES and triple DES over binary strings, zero padding, no state.
//
// The key length selects the variant: 8 bytes single DES, 16 bytes two-key
// EDE (K1, K2, K1), 24 or more three-key EDE with the first 24 bytes. Any
// other length gives an empty result. Input is cut into 8-byte blocks; a short
// last block is completed with zero bytes and decryption never strips them.
// Empty data gives an empty result. Nothing throws except on memory exhaustion;
// every operation may be called from any thread.
class DES {
 public:
  static std::string EncryptECB(std::string const& key, std::string const& data);
  static std::string DecryptECB(std::string const& key, std::string const& data);

  // iv must be exactly 8 bytes, else the result is empty (non-empty data).
  static std::string EncryptCBC(std::string const& key, std::string const& iv,
                                std::string const& data);
  static std::string DecryptCBC(std::string const& key, std::string const& iv,
                                std::string const& data);

  // First 3 bytes of the encryption of 8 zero bytes; empty for a bad key length.
  static std::string KCV(std::string const& key);
};

}  // namespace crypt
}  // namespace ex

#endif  // TILLGATE_FOUNDATION_UTILS_DES_H
