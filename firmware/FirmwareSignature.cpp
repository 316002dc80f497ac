/*
 * Decides whether a firmware image may be installed and produces the private copy that is flashed.
 * CheckFirmwareFile and CopyVerifiedFirmware read the image and its signature file into memory,
 * then both go through CheckFirmwareData, which consults the administrator's switch when there is
 * no signature and otherwise has OpenSSL verify it. Nothing is kept between calls. The checks
 * report a refusal in their result, while CopyVerifiedFirmware throws it.
 */
#include "firmware/FirmwareSignature.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "foundation/FileUtils.h"
#include "platform/registry/Registry.h"

namespace fs = std::filesystem;

namespace {

// Images and signatures are never larger.
constexpr size_t kMaxImageSize = 64u << 20;
constexpr size_t kMaxSignatureSize = 64u << 10;

// The three deleters let unique_ptr release the OpenSSL objects on every early return of
// VerifyFirmwareSignature.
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

// An absent key, an absent value and a read error all give "", which VerifyFirmwareSignature turns
// into a refusal.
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

// Anything but a stored 1 means no: a missing value, a 2 or a value of another type all give
// false.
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
  // The BIO reads the string in place without copying it, so PublicKeyPem has to outlive it.
  std::unique_ptr<BIO, TBioDeleter> bio(
      BIO_new_mem_buf(PublicKeyPem.data(), static_cast<int>(PublicKeyPem.size())));
  std::unique_ptr<EVP_PKEY, TPKeyDeleter> key(
      bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key) {
    Reason = "the public key (installation value FirmwarePublicKey) cannot be read";
    return false;
  }
  const int type = EVP_PKEY_get_base_id(key.get());
  // OpenSSL rejects a separate digest for the two Edwards-curve types, so they need a null one
  // here or the init below fails.
  const EVP_MD* md = (type == EVP_PKEY_ED25519 || type == EVP_PKEY_ED448) ? nullptr : EVP_sha256();
  std::unique_ptr<EVP_MD_CTX, TMdCtxDeleter> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, key.get()) != 1) {
    Reason = "the public key cannot verify signatures";
    return false;
  }
  const int rc = EVP_DigestVerify(
      ctx.get(), reinterpret_cast<const unsigned char*>(Signature.data()), Signature.size(),
      reinterpret_cast<const unsigned char*>(Data.data()), Data.size());
  // The call gives 1 for a match, 0 for a mismatch and may give a negative value on other errors.
  // Comparing with 1 refuses both; a plain truth test would accept the negative ones.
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
  // A FIFO or a device is refused at once instead of waited for.
  try {
    return ReadRegularFile(FileName, 0, MaxSize, Data);
  } catch (const std::exception&) {
    // A failed read leaves the caller an empty string, not the part read so far.
    Data.clear();
    return false;
  }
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
  // Only the absence of the signature file leads to the unsigned rule. One that exists but cannot
  // be read is refused below, and an empty one still counts as a signature and goes to
  // verification.
  if (!FileExists(sigName)) return CheckFirmwareData(data, false, {});
  if (!ReadWholeFile(sigName, signature, kMaxSignatureSize)) {
    TFirmwareCheck refused;
    refused.Reason = "the signature cannot be read: " + sigName;
    return refused;
  }
  return CheckFirmwareData(data, true, signature);
}

std::string CopyVerifiedFirmware(const std::string& FileName, const std::string& Folder,
                                 bool& Unsigned) {
  std::string data, signature;
  if (!ReadWholeFile(FileName, data, kMaxImageSize)) {
    throw std::runtime_error(std::string(kSignatureFailedText) +
                             "the image cannot be read: " + FileName);
  }
  const bool hasSignature = FileExists(FileName + kSignatureSuffix);
  if (hasSignature && !ReadWholeFile(FileName + kSignatureSuffix, signature, kMaxSignatureSize)) {
    throw std::runtime_error(std::string(kSignatureFailedText) +
                             "the signature cannot be read: " + FileName + kSignatureSuffix);
  }
  // The check works on the bytes in memory and the same string is written out below, so a later
  // change of the source file cannot reach the copy.
  const TFirmwareCheck check = CheckFirmwareData(data, hasSignature, signature);
  if (!check.Allowed) {
    throw std::runtime_error(std::string(kSignatureFailedText) + check.Reason + " (" + FileName +
                             ")");
  }
  // Set only once the image is allowed; after a throw above, the caller's value is unchanged.
  Unsigned = check.Unsigned;

  const std::string& folder = Folder;
  ::mkdir(folder.c_str(), 0700);
  // The folder may exist already, so the result of mkdir is not looked at and the folder itself is
  // examined. lstat does not follow a symbolic link, so a link to a directory is refused, as is a
  // folder of another owner. chmod narrows an existing folder, for example from 0755 to 0700.
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (::chmod(folder.c_str(), 0700) != 0)) {
    throw std::runtime_error("Firmware install folder refused: " + folder);
  }
  // Only the last path component is used: "/a/b/fw.bin" becomes "fw.bin" inside the folder.
  const std::string target = folder + "/" + fs::path(FileName).filename().string();
  ::unlink(target.c_str());
  // O_EXCL demands a new file, so if the name reappears after the unlink, the open fails instead
  // of writing into it.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    throw std::runtime_error("Cannot create file " + target + ": " + std::strerror(errno));
  }
  try {
    if (!WriteAllToFd(fd, data))
      throw std::runtime_error(std::string("File write error: ") + std::strerror(errno));
  } catch (...) {
    ::close(fd);
    ::unlink(target.c_str());
    throw;
  }
  // close can still report a write error, so the copy counts as written only after it succeeds.
  if (::close(fd) != 0) {
    ::unlink(target.c_str());
    throw std::runtime_error("Cannot write file " + target);
  }
  return target;
}
