#pragma once
// The base of every COM object of the library that 1C drives as an add-in:
// at initialisation it reads the object's own type information into a
// property list and a method list, and it answers 1C's add-in interfaces
// (count, find by English or Russian name, read, write, call with an array
// of parameters) through the object's own dispatch, so that 1C reaches
// exactly the members every COM client reaches.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "automation/AddIn1CTypes.h"
#include "foundation/untLogger.h"
#include "platform/com/AddIn1CInterface.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComServer.h"

namespace velkor::automation {

// What the add-in interfaces do, apart from the COM object they belong to.
class TAddin1CCore {
 public:
  explicit TAddin1CCore(std::string ClassName);
  virtual ~TAddin1CCore();
  TAddin1CCore(const TAddin1CCore&) = delete;
  TAddin1CCore& operator=(const TAddin1CCore&) = delete;

  // The add-in logger, named after the object's class.
  TLogger& GetLogger();
  TAddinProps& Props() { return FProps; }
  TAddinFuncs& Methods() { return FMethods; }
  // Rebuilds both lists from the type information of the object's dispatch.
  void UpdateAddinLists();

  // The name of a variant type for the parameter log.
  static std::string vtToStr(uint16_t vt);

 protected:
  // The object's own dispatch: the one its IDispatch clients call.
  virtual IDispatch* AddinDispatch() = 0;
  // The name 1C registers the extension under: the class name of the
  // object's factory.
  virtual std::string ExtensionName() = 0;
  // The locale 1C sets; nothing here.
  virtual void SetLanguage(const std::string& LangType);
  // Whether parameter Index of a call of Method, among the Count elements
  // 1C passed, is a secret whose value stays out of the parameter log.
  virtual bool IsSecretParam(const std::string& Method, uint32_t Index, const OleVariant* Elements,
                             uint32_t Count);

  HRESULT DoRegisterExtensionAs(std::string* Name);
  HRESULT DoGetNProps(int32_t* Count);
  HRESULT DoFindProp(const std::string& Name, int32_t* Index);
  HRESULT DoGetPropName(int32_t Index, int32_t Alias, std::string* Name);
  HRESULT DoGetPropVal(int32_t Index, OleVariant* Value);
  HRESULT DoSetPropVal(int32_t Index, OleVariant* Value);
  HRESULT DoIsPropReadable(int32_t Index, int32_t* Value);
  HRESULT DoIsPropWritable(int32_t Index, int32_t* Value);
  HRESULT DoGetNMethods(int32_t* Count);
  HRESULT DoFindMethod(const std::string& Name, int32_t* Index);
  HRESULT DoGetMethodName(int32_t Index, int32_t Alias, std::string* Name);
  HRESULT DoGetNParams(int32_t Index, int32_t* Count);
  HRESULT DoGetParamDefValue(int32_t Index, int32_t ParamIndex, OleVariant* Value);
  HRESULT DoHasRetVal(int32_t Index, int32_t* Value);
  HRESULT DoCallAsProc(int32_t Index, SafeArray** Params);
  HRESULT DoCallAsFunc(int32_t Index, OleVariant* RetValue, SafeArray** Params);
  HRESULT DoSetLocale(const std::string& Locale);
  HRESULT DoInit(IDispatch* Connection);
  HRESULT DoDone();
  HRESULT DoGetInfo(SafeArray** Info);

  // Writes "Initialize" and fills the lists; the object's Initialize calls it.
  void InitializeAddin();

 private:
  void IndexNames();

  std::string FClassName;
  std::unique_ptr<TLogger> FLogger;
  TAddinProps FProps;
  TAddinFuncs FMethods;
  // Folded English and Russian names to the first index that carries them.
  std::unordered_map<std::string, int32_t> FPropIndex;
  std::unordered_map<std::string, int32_t> FMethodIndex;
};

}  // namespace velkor::automation

// Derived is the final class, Default its default (dual) interface whose
// type information 1C sees; Others are its further interfaces.
template <class Derived, class Default, class... Others>
class TActiveXControl1C
    : public velkor::com::TAutoObject<Derived, Default, Others..., ILanguageExtender, IInitDone>,
      public velkor::automation::TAddin1CCore {
 public:
  explicit TActiveXControl1C(std::string ClassName)
      : velkor::automation::TAddin1CCore(std::move(ClassName)) {}

  // Called once by the class factory right after the object is made; a
  // derived class calls this first in its own override.
  virtual void Initialize() { InitializeAddin(); }
  // Told by the class factory right after the object is made.
  void SetFactory(velkor::com::TComClassFactory* Factory) { FFactory = Factory; }
  velkor::com::TComClassFactory* Factory() const { return FFactory; }
  // Reports the class ids of the object's property pages; none here.
  virtual void DefinePropertyPages(const std::function<void(REFCLSID)>& DefinePropertyPage) {
    (void)DefinePropertyPage;
  }

  // ILanguageExtender
  HRESULT RegisterExtensionAs(std::string* Name) override { return DoRegisterExtensionAs(Name); }
  HRESULT GetNProps(int32_t* Count) override { return DoGetNProps(Count); }
  HRESULT FindProp(const std::string& Name, int32_t* Index) override {
    return DoFindProp(Name, Index);
  }
  HRESULT GetPropName(int32_t Index, int32_t Alias, std::string* Name) override {
    return DoGetPropName(Index, Alias, Name);
  }
  HRESULT GetPropVal(int32_t Index, OleVariant* Value) override {
    return DoGetPropVal(Index, Value);
  }
  HRESULT SetPropVal(int32_t Index, OleVariant* Value) override {
    return DoSetPropVal(Index, Value);
  }
  HRESULT IsPropReadable(int32_t Index, int32_t* Value) override {
    return DoIsPropReadable(Index, Value);
  }
  HRESULT IsPropWritable(int32_t Index, int32_t* Value) override {
    return DoIsPropWritable(Index, Value);
  }
  HRESULT GetNMethods(int32_t* Count) override { return DoGetNMethods(Count); }
  HRESULT FindMethod(const std::string& Name, int32_t* Index) override {
    return DoFindMethod(Name, Index);
  }
  HRESULT GetMethodName(int32_t Index, int32_t Alias, std::string* Name) override {
    return DoGetMethodName(Index, Alias, Name);
  }
  HRESULT GetNParams(int32_t Index, int32_t* Count) override { return DoGetNParams(Index, Count); }
  HRESULT GetParamDefValue(int32_t Index, int32_t ParamIndex, OleVariant* Value) override {
    return DoGetParamDefValue(Index, ParamIndex, Value);
  }
  HRESULT HasRetVal(int32_t Index, int32_t* Value) override { return DoHasRetVal(Index, Value); }
  HRESULT CallAsProc(int32_t Index, SafeArray** Params) override {
    return DoCallAsProc(Index, Params);
  }
  HRESULT CallAsFunc(int32_t Index, OleVariant* RetValue, SafeArray** Params) override {
    return DoCallAsFunc(Index, RetValue, Params);
  }
  HRESULT SetLocale(const std::string& Locale) override { return DoSetLocale(Locale); }

  // IInitDone
  HRESULT Init(IDispatch* Connection) override { return DoInit(Connection); }
  HRESULT Done() override { return DoDone(); }
  HRESULT GetInfo(SafeArray** Info) override { return DoGetInfo(Info); }

 protected:
  IDispatch* AddinDispatch() override { return static_cast<Default*>(this); }
  std::string ExtensionName() override { return FFactory ? FFactory->Info().ClassName : ""; }

 private:
  velkor::com::TComClassFactory* FFactory = nullptr;
};
