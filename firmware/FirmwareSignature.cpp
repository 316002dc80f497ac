#include "firmware/FirmwareSignature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <exception>
#include <fstream>
#include <memory>

#include "platform/registry/Registry.h"

namespace {

// Images and signatures are never larger.
constexpr size_t kMaxImageSize = 64u << 20;
constexpr size_t kMaxSignatureSize = 64u << 10;

struct TPKeyDeleter {
  void operator()(EVP_PKEY* K) const { EVP_PKEY_free(K); }
};
struct TBioDeleter {
  void operator()(BIO* B) const { BIO_free(B); }
};
struct TMdCtxDeleter {
  void operator()(EVP_MD_CTX* C) const { EVP_MD_CTX_free(C); }
};

}  // namespace

std::string GetFirmwarePublicKey() {
  try {
    TRegistry reg(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKeyReadOnly(kFirmwareSettingsKey) || !reg.ValueExists(kFirmwarePublicKeyValue))
      return {};
    return reg.ReadString(kFirmwarePublicKeyValue);
  } catch (const std::exception&) {
    // A value of another type counts as none.
    return {};
  }
}

bool GetFirmwareUnsignedAllowed() {
  try {
    TRegistry reg(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKeyReadOnly(kFirmwareSettingsKey) ||
        !reg.ValueExists(kFirmwareUnsignedAllowedValue))
      return false;
    return reg.ReadInteger(kFirmwareUnsignedAllowedValue) == 1;
  } catch (const std::exception&) {
    return false;
  }
}

bool VerifyFirmwareSignature(const std::string& Data, const std::string& Signature,
                             const std::string& PublicKeyPem, std::string& Reason) {
  if (PublicKeyPem.empty()) {
    Reason = "no public key (installation value FirmwarePublicKey)";
    return false;
  }
  std::unique_ptr<BIO, TBioDeleter> bio(
      BIO_new_mem_buf(PublicKeyPem.data(), static_cast<int>(PublicKeyPem.size())));
  std::unique_ptr<EVP_PKEY, TPKeyDeleter> key(
      bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key) {
    Reason = "the public key (installation value FirmwarePublicKey) cannot be read";
    return false;
  }
  const int type = EVP_PKEY_get_base_id(key.get());
  const EVP_MD* md = (type == EVP_PKEY_ED25519 || type == EVP_PKEY_ED448) ? nullptr : EVP_sha256();
  std::unique_ptr<EVP_MD_CTX, TMdCtxDeleter> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, key.get()) != 1) {
    Reason = "the public key cannot verify signatures";
    return false;
  }
  const int rc = EVP_DigestVerify(
      ctx.get(), reinterpret_cast<const unsigned char*>(Signature.data()), Signature.size(),
      reinterpret_cast<const unsigned char*>(Data.data()), Data.size());
  if (rc != 1) {
    Reason = "the signature does not match the image";
    return false;
  }
  return true;
}

TFirmwareCheck CheckFirmwareData(const std::string& Data, bool HasSignature,
                                 const std::string& Signature) {
  TFirmwareCheck result;
  if (!HasSignature) {
    result.Allowed = result.Unsigned = GetFirmwareUnsignedAllowed();
    if (!result.Allowed) result.Reason = "the image has no signature";
    return result;
  }
  result.Allowed = VerifyFirmwareSignature(Data, Signature, GetFirmwarePublicKey(), result.Reason);
  return result;
}

bool ReadWholeFile(const std::string& FileName, std::string& Data, size_t MaxSize) {
  Data.clear();
  std::ifstream f(FileName, std::ios::binary | std::ios::ate);
  if (!f) return false;
  const std::streamoff size = f.tellg();
  if (size < 0 || static_cast<size_t>(size) > MaxSize) return false;
  Data.resize(static_cast<size_t>(size));
  f.seekg(0);
  return static_cast<bool>(f.read(Data.data(), size)) || size == 0;
}

TFirmwareCheck CheckFirmwareFile(const std::string& FileName) {
  std::string data;
  if (!ReadWholeFile(FileName, data, kMaxImageSize)) {
    TFirmwareCheck refused;
    refused.Reason = "the image cannot be read: " + FileName;
    return refused;
  }
  std::string signature;
  const std::string sigName = FileName + kSignatureSuffix;
  std::ifstream probe(sigName, std::ios::binary);
  if (!probe) return CheckFirmwareData(data, false, {});
  if (!ReadWholeFile(sigName, signature, kMaxSignatureSize)) {
    TFirmwareCheck refused;
    refused.Reason = "the signature cannot be read: " + sigName;
    return refused;
  }
  return CheckFirmwareData(data, true, signature);
}
