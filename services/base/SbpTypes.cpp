/*
 * Converts the gateway's requests and answers between records and JSON, and masks secrets in text
 * meant for logs and messages. ToJson writes a request's members under the gateway's key names.
 * Parse resets an answer record, parses the text and reads the keys through TJsonObjectHelper;
 * arrays go through ReadOptArray, which calls a reader for each element. A text that is not a JSON
 * object leaves the optional members absent without a throw, while a key of the wrong kind raises
 * EJsonError.
 */
#include "services/base/SbpTypes.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

#include "services/base/JsonObjectHelper.h"

namespace {

// The answer's root object; false leaves every member absent.
bool RootObject(const std::string& Text, nlohmann::json& Json) {
  return ParseJson(Text, Json) && Json.is_object();
}

// An optional array whose elements each go through Read; marked present
// only once every element is read.
template <typename T, typename F>
void ReadOptArray(const TJsonObjectHelper& J, const std::string& Key,
                  TOptional<std::vector<T>>& Out, F&& Read) {
  Out.SetEmpty();
  const nlohmann::json* v = J.Find(Key);
  if (v == nullptr || v->is_null()) return;
  const std::string path = J.KeyPath(Key);
  TJsonObjectHelper::ExpectArray(*v, path);
  // An empty JSON array ends as a present, empty vector, unlike a missing key or null, which leave
  // Out absent.
  std::vector<T> items;
  items.reserve(v->size());
  for (size_t i = 0; i < v->size(); ++i) {
    T item{};
    // The element's path goes along so that a fault deep inside is named in full, as in
    // "processingInfos[0].settings[2].name".
    Read((*v)[i], TJsonObjectHelper::ElementPath(path, i), item);
    items.push_back(std::move(item));
  }
  Out.SetValue(std::move(items));
}

const char* kMasked = "***";

// Exact and case-sensitive. MaskText lists the same names in quotes, so a new secret key must be
// added in both places.
bool SecretKey(const std::string& Key) {
  return Key == "Password" || Key == "token";
}

// Goes down through objects and arrays at any level. The recursion is bounded because
// MaskSbpSecrets comes here only with text that ParseJson has accepted.
void MaskValue(TSbpJson& V) {
  if (V.is_object()) {
    for (auto it = V.begin(); it != V.end(); ++it) {
      // The value is replaced whole, whatever its kind, so nothing nested under a secret key
      // remains.
      if (SecretKey(it.key()))
        *it = kMasked;
      else
        MaskValue(*it);
    }
  } else if (V.is_array()) {
    for (auto& e : V) MaskValue(e);
  }
}

// Masks `"Password": <value>` and `"token": <value>` in a text that is not
// (or not all) JSON: the value runs to its closing quote, or for a bare
// value to the next ',', '}' or ']'.
std::string MaskText(const std::string& Text) {
  std::string out = Text;
  for (const char* key : {"\"Password\"", "\"token\""}) {
    const std::string k = key;
    size_t at = 0;
    while ((at = out.find(k, at)) != std::string::npos) {
      size_t p = at + k.size();
      while (p < out.size() &&
             (out[p] == ' ' || out[p] == '\t' || out[p] == '\r' || out[p] == '\n'))
        ++p;
      // Without a colon the quoted word is itself a value, not a key; the search goes on behind
      // it.
      if (p >= out.size() || out[p] != ':') {
        at += k.size();
        continue;
      }
      ++p;
      while (p < out.size() &&
             (out[p] == ' ' || out[p] == '\t' || out[p] == '\r' || out[p] == '\n'))
        ++p;
      size_t begin = p, end = p;
      // The quotes stay outside the replaced range: "token": "abc" becomes "token": "***", and a
      // bare 123 becomes a bare ***.
      if (p < out.size() && out[p] == '"') {
        begin = p + 1;
        end = begin;
        while (end < out.size() && out[end] != '"') end += out[end] == '\\' ? 2 : 1;
        // A backslash moves end by two, which can pass the end of a text cut off right after it.
        end = std::min(end, out.size());
      } else {
        while (end < out.size() && out[end] != ',' && out[end] != '}' && out[end] != ']') ++end;
      }
      out.replace(begin, end - begin, kMasked);
      // 3 is the length of kMasked, and the two must change together. The search resumes behind
      // the mask, so it moves forward and ends.
      at = begin + 3;
    }
  }
  return out;
}

}  // namespace

void TSbpAuthorize::ToJson(TSbpJson& Json) const {
  // Fixed here, so TTessalClient::SetProcessingName has no effect on the login; the later requests
  // carry the name set there.
  Json["processingName"] = "NSPK_SBP_Login";
  Json["Login"] = Login;
  Json["Password"] = Password;
  Json["INN"] = INN;
}

void TSbpCreatePayData::ToJson(TSbpJson& Json) const {
  Json["processingName"] = processingName;
  Json["requestId"] = requestId;
  Json["token"] = token;
  Json["clientPaymentId"] = clientPaymentId;
  Json["amount"] = amount;
  // useStaticCode goes out only together with qrcId; a payment without a cash-register code
  // carries neither key.
  if (!qrcId.empty()) {
    Json["qrcId"] = qrcId;
    Json["useStaticCode"] = true;
  }
  if (!paymentPurpose.empty()) Json["paymentPurpose"] = paymentPurpose;
}

// These keys are written even when their values are empty, unlike qrcId above. The cancel, refund
// and cash-register requests do the same.
void TSbpGetPayStatus::ToJson(TSbpJson& Json) const {
  Json["processingName"] = processingName;
  Json["requestId"] = requestId;
  Json["token"] = token;
  Json["clientPaymentId"] = clientPaymentId;
}

void TSbpCancel::ToJson(TSbpJson& Json) const {
  Json["processingName"] = processingName;
  Json["requestId"] = requestId;
  Json["token"] = token;
  Json["clientPaymentId"] = clientPaymentId;
  Json["cancelClientPaymentId"] = cancelClientPaymentId;
}

void TSbpRefund::ToJson(TSbpJson& Json) const {
  Json["processingName"] = processingName;
  Json["requestId"] = requestId;
  Json["token"] = token;
  Json["serverPaymentId"] = serverPaymentId;
  Json["refundPaymentClientId"] = refundPaymentClientId;
  Json["amountToRefund"] = amountToRefund;
}

void TSbpCreateCashRegisterCode::ToJson(TSbpJson& Json) const {
  Json["processingName"] = processingName;
  Json["requestId"] = requestId;
  Json["token"] = token;
}

void TSbpAuthorizeResp::Parse(const std::string& Text) {
  *this = TSbpAuthorizeResp{};
  nlohmann::json json;
  if (!RootObject(Text, json)) return;
  // j points into json, so json must be declared before it and stay unchanged while j reads.
  const TJsonObjectHelper j(json);
  // A value that does not convert throws at once: the keys read before it stay set, those after it
  // stay absent.
  j.ReadOptValue("token", token);
  j.ReadOptValue("tokenExpirationDate", tokenExpirationDate);
  j.ReadOptValue("errorCode", errorCode);
  j.ReadOptValue("errorMessage", errorMessage);
  j.ReadOptValue("processingResponse", processingResponse);
}

void TSbpCreatePayDataResp::Parse(const std::string& Text) {
  *this = TSbpCreatePayDataResp{};
  nlohmann::json json;
  if (!RootObject(Text, json)) return;
  const TJsonObjectHelper j(json);
  j.ReadOptValue("responseId", responseId);
  j.ReadOptValue("requestId", requestId);
  j.ReadOptValue("payData", payData);
  j.ReadOptValue("processingPaymentId", processingPaymentId);
  j.ReadOptValue("serverPaymentId", serverPaymentId);
  j.ReadOptValue("errorCode", errorCode);
  j.ReadOptValue("errorMessage", errorMessage);
  j.ReadOptValue("processingResponse", processingResponse);
}

void TSbpGetPayStatusResp::Parse(const std::string& Text) {
  *this = TSbpGetPayStatusResp{};
  // Set after the reset, which would clear it, and before parsing, so the raw answer is kept even
  // when it is not JSON or a key throws.
  rawData = Text;
  nlohmann::json json;
  if (!RootObject(Text, json)) return;
  const TJsonObjectHelper j(json);
  j.ReadOptValue("errorCode", errorCode);
  j.ReadOptValue("errorMessage", errorMessage);
  j.ReadOptValue("processingPaymentId", processingPaymentId);
  j.ReadOptValue("serverPaymentId", serverPaymentId);
  j.ReadOptValue("status", status);
  j.ReadOptValue("isStatusFinal", isStatusFinal);
  j.ReadOptValue("processingResponse", processingResponse);
  j.ReadOptValue("payerId", payerId);
  j.ReadOptValue("paymentType", paymentType);
  j.ReadOptValue("amount", amount);
  ReadOptArray(j, "additionalProcessingInfo", additionalProcessingInfo,
               [](const nlohmann::json& v, const std::string& path, TValueRec& r) {
                 // Throws when an element is not an object. A missing name or value keeps the
                 // record's default, null gives an empty text and a number its digits.
                 const TJsonObjectHelper e(v, path);
                 if (const nlohmann::json* n = e.Find("name"))
                   r.name = JsonToString(*n, e.KeyPath("name"));
                 if (const nlohmann::json* x = e.Find("value"))
                   r.value = JsonToString(*x, e.KeyPath("value"));
               });
}

std::string TSbpGetPayStatusResp::StatusDesc() const {
  // An absent status gives an empty text, a code outside 1 to 9 the word for "unknown". In order
  // the texts mean new, created, in progress, done, error, cancelled, partly refunded, fully
  // refunded and refund in progress.
  if (!status.HasValue) return {};
  switch (status.Value) {
    case 1:
      return "новый";
    case 2:
      return "создан в процессинге";
    case 3:
      return "в процессе выполнения в процессинге";
    case 4:
      return "успешно выполнен";
    case 5:
      return "ошибка";
    case 6:
      return "отменен";
    case 7:
      return "частично возвращен";
    case 8:
      return "возвращен полностью";
    case 9:
      return "в процессе возврата";
    default:
      return "Неизвестный";
  }
}

void TSbpCancelResp::Parse(const std::string& Text) {
  *this = TSbpCancelResp{};
  nlohmann::json json;
  if (!RootObject(Text, json)) return;
  const TJsonObjectHelper j(json);
  j.ReadOptValue("errorCode", errorCode);
  j.ReadOptValue("errorMessage", errorMessage);
  j.ReadOptValue("processingResponse", processingResponse);
  j.ReadOptValue("processingCancelPaymentId", processingCancelPaymentId);
  j.ReadOptValue("status", status);
}

void TSbpRefundResp::Parse(const std::string& Text) {
  *this = TSbpRefundResp{};
  nlohmann::json json;
  if (!RootObject(Text, json)) return;
  const TJsonObjectHelper j(json);
  j.ReadOptValue("errorCode", errorCode);
  j.ReadOptValue("errorMessage", errorMessage);
  j.ReadOptValue("processingResponse", processingResponse);
  j.ReadOptValue("processingRefundPaymentId", processingRefundPaymentId);
  j.ReadOptValue("status", status);
  j.ReadOptValue("isStatusFinal", isStatusFinal);
  // Read as a single value here, while the payment status answer reads the same key as an array of
  // name and value pairs.
  j.ReadOptValue("additionalProcessingInfo", additionalProcessingInfo);
  j.ReadOptValue("processingRefundStatusResponse", processingRefundStatusResponse);
}

void TSbpCreateCashRegisterCodeResp::Parse(const std::string& Text) {
  *this = TSbpCreateCashRegisterCodeResp{};
  nlohmann::json json;
  if (!RootObject(Text, json)) return;
  const TJsonObjectHelper j(json);
  j.ReadOptValue("responseId", responseId);
  j.ReadOptValue("requestId", requestId);
  j.ReadOptValue("payData", payData);
  j.ReadOptValue("processingPaymentId", processingPaymentId);
  j.ReadOptValue("additionalProcessingPaymentId", additionalProcessingPaymentId);
  j.ReadOptValue("errorCode", errorCode);
  j.ReadOptValue("errorMessage", errorMessage);
  j.ReadOptValue("processingResponse", processingResponse);
}

// Takes a value already parsed, with its path. Unlike the answers read from text, a value that is
// not an object throws here.
void TSbpProcessingSetting::Parse(const nlohmann::json& Value, const std::string& Path) {
  *this = TSbpProcessingSetting{};
  const TJsonObjectHelper j(Value, Path);
  j.ReadOptValue("name", name);
  j.ReadOptValue("description", description);
  j.ReadOptValue("settingTypeEnum", settingTypeEnum);
  j.ReadOptValue("isRequired", isRequired);
  ReadOptArray(j, "options", options,
               [](const nlohmann::json& v, const std::string& path, std::string& s) {
                 // A null option becomes an empty text and a number its digits; other kinds throw.
                 s = JsonToString(v, path);
               });
}

std::string TSbpProcessingSetting::SettingTypeAsString() const {
  // There is no test for an absent type as in StatusDesc: GetValue raises on an empty optional.
  // The texts mean string, integer, fraction, choice, boolean and Base64, then "unknown type".
  switch (settingTypeEnum.GetValue()) {
    case 1:
      return "строка";
    case 2:
      return "целое число";
    case 3:
      return "дробное число";
    case 4:
      return "выбор";
    case 5:
      return "булево";
    case 6:
      return "Base64";
    default:
      return "Неизвестный тип";
  }
}

void TSbpProcessingInfo::Parse(const nlohmann::json& Value, const std::string& Path) {
  *this = TSbpProcessingInfo{};
  const TJsonObjectHelper j(Value, Path);
  j.ReadOptValue("processingId", processingId);
  j.ReadOptValue("name", name);
  j.ReadOptValue("description", description);
  // The flags stay optional, so a caller can tell a key the gateway left out from an explicit
  // false.
  j.ReadOptValue("useCreatePayData", useCreatePayData);
  j.ReadOptValue("usePay", usePay);
  j.ReadOptValue("useGetPayStatus", useGetPayStatus);
  j.ReadOptValue("useCancel", useCancel);
  j.ReadOptValue("useRefund", useRefund);
  j.ReadOptValue("useCreateCashRegisterCode", useCreateCashRegisterCode);
  j.ReadOptValue("refundTimeoutSec", refundTimeoutSec);
  j.ReadOptValue("registrationInfo", registrationInfo);
  j.ReadOptValue("isSBP", isSBP);
  ReadOptArray(j, "settings", settings,
               [](const nlohmann::json& v, const std::string& path, TSbpProcessingSetting& s) {
                 s.Parse(v, path);
               });
}

void TSbpGetProcessingInfos::Parse(const std::string& Text) {
  *this = TSbpGetProcessingInfos{};
  nlohmann::json json;
  if (!RootObject(Text, json)) return;
  const TJsonObjectHelper j(json);
  j.ReadOptValue("errorCode", errorCode);
  j.ReadOptValue("errorMessage", errorMessage);
  j.ReadOptValue("processingResponse", processingResponse);
  // One faulty entry throws out of the whole Parse and leaves processingInfos absent; the error
  // members read above stay set.
  ReadOptArray(j, "processingInfos", processingInfos,
               [](const nlohmann::json& v, const std::string& path, TSbpProcessingInfo& s) {
                 s.Parse(v, path);
               });
}

// The code is what stands between the last slash and the query: a link ending in "/AB12?type=1"
// gives "AB12". The query is cut first so that a slash inside it is not taken for the last one;
// with no "?" the whole link is kept. A link ending in a slash gives an empty text.
std::string ExtractCashLinkCode(const std::string& Link) {
  const std::string head = Link.substr(0, Link.find('?'));
  const size_t slash = head.rfind('/');
  if (slash == std::string::npos) throw std::runtime_error("Некорректный формат кассовой ссылки");
  return head.substr(slash + 1);
}

std::string MaskSbpSecrets(const std::string& Text) {
  nlohmann::json probe;
  // This parse is made for its checks: it refuses deep nesting before TSbpJson::parse sees the
  // text, and probe is not used again. Refused text, such as an HTML error page or a body cut
  // short, is masked as plain text.
  if (!ParseJson(Text, probe)) return MaskText(Text);
  TSbpJson json = TSbpJson::parse(Text, nullptr, false);
  if (json.is_discarded()) return MaskText(Text);
  MaskValue(json);
  // Valid JSON comes back without its spaces and line breaks, so the result can differ from Text
  // even when nothing was masked.
  return json.dump(-1, ' ', false, TSbpJson::error_handler_t::replace);
}
