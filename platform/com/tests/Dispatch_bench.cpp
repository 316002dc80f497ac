// A property read of the test class three ways: Invoke by dispid, by name
// (GetIDsOfNames + Invoke), and through the C++ interface.

#include <benchmark/benchmark.h>

#include "platform/com/ComServer.h"
#include "platform/com/tests/server/TestObject.h"

extern "C" HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);

namespace {

// Gets the class factory straight from the server's entry point, so no registry look-up or library
// load is timed or needed.
ComPtr<ITestObject2> MakeObject() {
  ComPtr<IClassFactory> factory;
  if (FAILED(DllGetClassObject(CLSID_VelkorTest, IID_IClassFactory, factory.PutVoid())))
    return nullptr;
  ComPtr<ITestObject2> obj;
  factory->CreateInstance(nullptr, ITestObject2::iid, obj.PutVoid());
  // Gives the property a known value, so all three benchmarks read the same 42.
  if (obj) obj->Set_IntValue(42);
  return obj;
}

void BM_InvokeByDispid(benchmark::State& state) {
  ComPtr<ITestObject2> obj = MakeObject();
  DISPPARAMS none;
  OleVariant result;
  for (auto _ : state) {
    // The literal 1 has to stay the dispid of IntValue, or this loop reads another member than the
    // other two.
    obj->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
    benchmark::DoNotOptimize(result.lVal());
  }
}
BENCHMARK(BM_InvokeByDispid);

void BM_InvokeByName(benchmark::State& state) {
  ComPtr<ITestObject2> obj = MakeObject();
  const std::string name = "IntValue";
  DISPPARAMS none;
  OleVariant result;
  for (auto _ : state) {
    // Looked up anew in every iteration, so the gap to BM_InvokeByDispid is the price of
    // GetIDsOfNames.
    DISPID id = DISPID_UNKNOWN;
    obj->GetIDsOfNames(IID_NULL, &name, 1, 0, &id);
    obj->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
    benchmark::DoNotOptimize(result.lVal());
  }
}
BENCHMARK(BM_InvokeByName);

void BM_CppInterface(benchmark::State& state) {
  ComPtr<ITestObject2> obj = MakeObject();
  // Taken once before the loop, so that only the virtual call is timed; obj keeps the object alive
  // meanwhile.
  ITestObject* early = obj.Get();
  for (auto _ : state) {
    int32_t value = 0;
    early->Get_IntValue(&value);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_CppInterface);

}  // namespace

BENCHMARK_MAIN();
