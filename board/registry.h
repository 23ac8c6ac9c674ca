// Read-only access to the registry data of the board vendor's driver, in the terms the
// discovery relies on: open a key without creating it, read a 32-bit integer, read a binary
// value into a buffer. A store supplies the keys and values (the Windows registry, a sysfs
// view, or memory).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace board {

// Value type codes, as the registry stores them.
enum RegType : std::uint32_t {
  kRegNone = 0,
  kRegSz = 1,
  kRegExpandSz = 2,
  kRegBinary = 3,
  kRegDword = 4,
  kRegDwordBigEndian = 5,
  kRegLink = 6,
  kRegMultiSz = 7,
};

struct RegValueInfo {
  std::uint32_t type = kRegNone;
  std::size_t size = 0;
};

// An open key of a store.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  // Type and length of a value; nothing when the value is absent.
  virtual std::optional<RegValueInfo> info(const std::string& name) = 0;
  // Copies the whole value into out, which holds at least its length. False when the bytes
  // cannot be had.
  virtual bool read(const std::string& name, std::span<std::uint8_t> out) = 0;
};

// The keys under HKEY_LOCAL_MACHINE, opened for reading only.
class RegistryStore {
 public:
  virtual ~RegistryStore() = default;
  // Opens an existing key for reading; nothing when it is absent or may not be read. Never
  // creates a key.
  virtual std::unique_ptr<RegistryKey> openKey(const std::string& path) = 0;
};

// The registry access object. It asks the store for read access only, so that an ordinary
// account can read what the driver stored.
class TRegistry {
 public:
  explicit TRegistry(RegistryStore& store) : store_(store) {}
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;
  ~TRegistry() { CloseKey(); }

  // Opens an existing key; nothing here creates or writes one.
  bool OpenKey(const std::string& path);
  void CloseKey() { key_.reset(); }

  // A REG_DWORD value; ERegistryException when missing, of another type or unreadable.
  std::int32_t ReadInteger(const std::string& name);
  // Copies a binary value into the buffer and returns its length; 0 and nothing copied when
  // the value is absent. ERegistryException for a string or integer type, a value longer than
  // the buffer, or bytes that cannot be read.
  std::size_t ReadBinaryData(const std::string& name, void* buffer, std::size_t size);

 private:
  RegistryStore& store_;
  std::unique_ptr<RegistryKey> key_;
};

// A store held in memory: the simulated board's registry, and the tests'.
class MemoryRegistryStore : public RegistryStore {
 public:
  struct Value {
    std::uint32_t type = kRegBinary;
    std::vector<std::uint8_t> bytes;
    bool readable = true;  // false: the type and length are known, the bytes cannot be read
  };

  void setValue(const std::string& key, const std::string& name, Value value);
  void setDword(const std::string& key, const std::string& name, std::uint32_t value);
  void setBinary(const std::string& key, const std::string& name, std::vector<std::uint8_t> bytes);
  bool hasKey(const std::string& key) const { return keys_.count(key) != 0; }

  std::unique_ptr<RegistryKey> openKey(const std::string& path) override;

 private:
  std::map<std::string, std::map<std::string, Value>> keys_;
};

}  // namespace board
