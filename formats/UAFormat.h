#pragma once
// TAFormat: the base of every message format. It carries what any captured message has,
// whatever its protocol (key, addresses, ports, raw text), and fixes the virtual operations
// through which a format is keyed, packed, unpacked, copied and described.
//
// A plain TAFormat treats its raw text as the whole message: Unpack stores it, Pack returns it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Persistent.h"

class TAFormat : public TPersistent {
 public:
  TAFormat() = default;  // empty key and texts, ports 0
  ~TAFormat() override = default;

  // The class-reference construction entry: a new, empty plain TAFormat.
  static std::unique_ptr<TAFormat> Create() { return std::make_unique<TAFormat>(); }

  std::string_view ClassName() const override { return "TAFormat"; }

  // Virtual slots after those of TPersistent, in this order.
  virtual std::string GetKey() const;                // base: FKey
  virtual std::string Pack() const;                  // base: FRawData
  virtual void Unpack(const std::string& WireText);  // base: FRawData := WireText; never fails
  // "\r\nMessage         : [" HexDump(Pack()) "]" ... "\r\nDestPort        : " FDestPort.
  // Begins with a line break and ends without one.
  virtual std::string Describe() const;

  void SetKey(std::string Key) { FKey = std::move(Key); }
  const std::string& RawData() const { return FRawData; }

  // Open fields: nothing in the system validates them.
  std::string FSourceIP;
  int32_t FSourcePort = 0;
  std::string FDestIP;
  int32_t FDestPort = 0;

 protected:
  // Appends what Describe returns to Out, making room for Room more bytes that the caller
  // appends after it (a derived description), so that the whole text is allocated once.
  void AppendDescription(std::string& Out, size_t Room) const;

  // Into a TAFormat (or derived) Dest: addresses, ports and raw text, then
  // Dest.SetKey(GetKey()), then Dest.Unpack(Pack()), whose errors pass unchanged.
  // Any other Dest: EConvertError "Cannot assign a <ClassName()> to a <Dest.ClassName()>".
  void AssignTo(TPersistent& Dest) const override;

 private:
  std::string FKey;
  std::string FRawData;
};
