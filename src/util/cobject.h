// The common base of the program's classes (CMySock, CMyZip): a run-time class name query and
// an empty serialization, without any framework behind them.
#pragma once

namespace vxfer {

class CObject {
 public:
  CObject() = default;
  virtual ~CObject() = default;
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;

  // The name of the object's most derived class ("CObject" for the base itself).
  virtual const char* GetRuntimeClassName() const { return "CObject"; }
  // Serialization: nothing to store.
  virtual void Serialize() {}
};

}  // namespace vxfer
