/*
 * Checks how a class built on TNCInterfacedObject answers for the interfaces it lists. TBoth lists
 * ITestA and ITestB but not ITestC, so one object serves both the found and the refused case. The
 * first test asks it through QueryInterface. The second takes and drops references, through ComPtr
 * and by hand, and shows that the object's lifetime stays with its owner and not with a count.
 */
#include "foundation/NCInterfacedObject.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct ITestA : IUnknown {
  static constexpr IID iid = velkor::com::MakeGUID("{0C2B1E8A-4D6F-4F0E-9D3A-1B2C3D4E5F60}");
  virtual int A() = 0;
};
struct ITestB : IUnknown {
  static constexpr IID iid = velkor::com::MakeGUID("{0C2B1E8A-4D6F-4F0E-9D3A-1B2C3D4E5F61}");
  virtual int B() = 0;
};
struct ITestC : IUnknown {
  static constexpr IID iid = velkor::com::MakeGUID("{0C2B1E8A-4D6F-4F0E-9D3A-1B2C3D4E5F62}");
};

class TBoth : public TNCInterfacedObject<ITestA, ITestB> {
 public:
  int A() override { return 1; }
  int B() override { return 2; }
};

TEST(NCInterfacedObject, QueryInterfaceAnswersForTheListedInterfacesOnly) {
  TBoth obj;
  void* p = nullptr;
  EXPECT_EQ(obj.QueryInterface(ITestA::iid, &p), S_OK);
  EXPECT_EQ(static_cast<ITestA*>(p)->A(), 1);
  EXPECT_EQ(obj.QueryInterface(ITestB::iid, &p), S_OK);
  EXPECT_EQ(static_cast<ITestB*>(p)->B(), 2);
  EXPECT_EQ(obj.QueryInterface(IUnknown::iid, &p), S_OK);
  // TBoth holds two IUnknown bases, so a direct cast would be ambiguous; going through ITestA
  // names the one expected.
  EXPECT_EQ(p, static_cast<IUnknown*>(static_cast<ITestA*>(&obj)));

  // Starts non-null, so the null below proves that the refusal cleared it.
  p = &obj;
  EXPECT_EQ(obj.QueryInterface(ITestC::iid, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(static_cast<uint32_t>(E_NOINTERFACE), 0x80004002u);
  EXPECT_EQ(obj.QueryInterface(ITestA::iid, nullptr), E_POINTER);

  // Through the second interface the same object answers the same way.
  ITestB* b = &obj;
  EXPECT_EQ(b->QueryInterface(ITestA::iid, &p), S_OK);
  EXPECT_EQ(static_cast<ITestA*>(p)->A(), 1);
}

TEST(NCInterfacedObject, ReferencesDoNotFreeTheObject) {
  auto owner = std::make_unique<TBoth>();
  {
    ComPtr<ITestA> a(owner.get());
    ComPtr<ITestB> b(owner.get());
    EXPECT_EQ(a->AddRef(), 0xFFFFFFFFu);
    EXPECT_EQ(a->Release(), 0xFFFFFFFFu);
    EXPECT_EQ(a->Release(), 0xFFFFFFFFu);  // one release too many frees nothing either
  }
  // Still alive after the last reference went; the owner frees it.
  EXPECT_EQ(owner->A(), 1);
}

}  // namespace
