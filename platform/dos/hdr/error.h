// DOS error codes and the result of a DOS service: carry flag plus code.
#pragma once

#include <cstdint>

namespace dos {

// The error codes DOS returns in AX with the carry flag set.
enum class Error : uint16_t {
  None = 0,
  InvalidFunction = 1,
  FileNotFound = 2,
  PathNotFound = 3,
  TooManyOpenFiles = 4,
  AccessDenied = 5,
  InvalidHandle = 6,
  ArenaTrashed = 7,
  InsufficientMemory = 8,
  InvalidBlock = 9,
  BadEnvironment = 10,
  BadFormat = 11,
  InvalidAccess = 12,
  InvalidData = 13,
  InvalidDrive = 15,
  CurrentDirectory = 16,
  NotSameDevice = 17,
  NoMoreFiles = 18,
  WriteProtect = 19,
  NotReady = 21,
  DataError = 23,       // a disk structure that cannot be right
  UnknownMedia = 26,    // not a DOS disk
  SectorNotFound = 27,  // past the end of the disk
  WriteFault = 29,
  ReadFault = 30,
  GeneralFailure = 31,
  SharingViolation = 32,  // held by another: a device the system mounted
  DiskFull = 39,  // not a DOS 3 code: our own for a write refused by the host
};

// A service's answer: carry clear with a value, or carry set with an error.
template <class T>
struct [[nodiscard]] Result {
  T value{};
  Error error = Error::None;

  bool carry() const { return error != Error::None; }
  explicit operator bool() const { return !carry(); }
  static Result fail(Error e, T v = T{}) { return Result{v, e}; }
};

// The answer of a service that returns nothing but the carry flag.
struct [[nodiscard]] Status {
  Error error = Error::None;

  bool carry() const { return error != Error::None; }
  explicit operator bool() const { return !carry(); }
};

}  // namespace dos
