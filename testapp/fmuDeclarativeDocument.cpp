/*
 * Passes a receipt written as JSON to the driver and shows the JSON that comes back. The input
 * memo starts with a sample that the user can edit; a click copies its current text into the
 * driver's input property, has the driver render it, and copies the output property into the lower
 * memo. The page itself neither parses nor checks the JSON, so mistakes in it surface only in the
 * driver's answer.
 */
#include "testapp/fmuDeclarativeDocument.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/Forms.h"
#include "testapp/MemoReport.h"
#include "testapp/untDriver.h"
#include "testapp/untPageControls.h"

// In a raw string the backslashes stay as typed, so \" reaches the driver as a JSON escape. The
// literal ends at the first closing parenthesis followed directly by a quote, so the sample must
// not contain that pair. Numbers such as the "inn" values are JSON strings, because JSON allows no
// leading zeros in a number. The cash total is a figure of its own, not the sum of the items:
// 10.45 × 1.234567 + 10.35 is about 23.25, against 1000.
const char* const kDeclarativeSample = R"({
  "operation_type": "in",
  "tax_system_type": 0,
  "customer": {
    "name": "Тестов Тест Тестович",
    "inn": "000000000001",
    "birthdate": "01.01.2000",
    "citizenship": "643",
    "doc_type": "21",
    "doc_data": "0000 000000",
    "address": "г. Образцово, ул. Примерная, д. 1"
  },
  "cashier": "Кассиров Касс",
  "cashier_inn": "000000000002",
  "calculation_address": "г. Образцово, ул. Примерная, д. 2",
  "calculation_place": "Магазин \"Образец\"",
  "contact": "+70000000001",
  "items": [
    {
      "payment_method_type": 4,
      "payment_attribute_type": 31,
      "agent_attribute_types": 0,
      "agent_info": {
        "payment_transfer_operator_phones": ["+70000000002"],
        "payment_agent_operation": "Операция агента",
        "payment_agent_phones": ["+70000000003"],
        "payment_receiving_operator_phones": ["+70000000004"],
        "payment_operator_name": "ООО \"Оператор перевода\"",
        "payment_operator_address": "г. Образцово, ул. Примерная, д. 3",
        "payment_operator_inn": "0000000003"
      },
      "supplier_info": {
        "phones": ["+70000000005"],
        "name": "ООО \"Поставщик\""
      },
      "supplier_inn": "0000000004",
      "name": "Товар 1",
      "measurement": 41,
      "item_code": {
        "codes": ["MDEwMDAwMDAwMDAwMDAxNzIxVEVTVENPREUwMDAwMDAxHTkzYWJjZA=="]
      },
      "manufacturer_country_code": "643",
      "customs_declaration_number": "00000000/000000/0000000",
      "price": 10.45,
      "quantity": 1.234567,
      "vat_type": 1,
      "industry_property": {
        "id": "001",
        "based_doc_date": "01.01.2024",
        "based_doc_number": "1",
        "value": "Отраслевой реквизит предмета расчета"
      },
      "additional_attribute": "Дополнительный реквизит предмета расчета"
    },
    {
      "payment_method_type": 4,
      "payment_attribute_type": 1,
      "name": "Товар 2",
      "measurement": 0,
      "price": 10.35,
      "quantity": 1,
      "vat_type": 1
    }
  ],
  "total_cash": 1000,
  "total_cashless": 0,
  "total_prepay": 0,
  "total_postpay": 0,
  "total_counter_grant": 0,
  "vat1_sum": 0,
  "vat2_sum": 0,
  "vat3_sum": 0,
  "vat4_sum": 0,
  "vat5_sum": 0,
  "vat6_sum": 0,
  "sender_email": "shop@example.com",
  "payment_transfer_operator_phones": ["+70000000006"],
  "payment_agent_operation": "Операция агента",
  "payment_agent_phones": ["+70000000007"],
  "payment_receiving_operator_phones": ["+70000000008"],
  "payment_operator_name": "ООО \"Оператор перевода\"",
  "payment_operator_address": "г. Образцово, ул. Примерная, д. 3",
  "payment_operator_inn": "0000000003",
  "supplier_phones": ["+70000000009"],
  "operation_property": {
    "datetime": "2024-01-01T12:00:00Z",
    "id": 0,
    "value": "Сведения об операции"
  },
  "additional_property": "Доп. реквизит",
  "additional_user_property": {
    "name": "Имя реквизита",
    "value": "Значение реквизита"
  },
  "industry_property": {
    "id": "001",
    "based_doc_date": "01.01.2024",
    "based_doc_number": "1",
    "value": "Отраслевой реквизит чека"
  }
})";

TfmDeclarativeDocument::TfmDeclarativeDocument(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmDeclarativeDocument");
  setWindowTitle(ResText("Декларативный документ"));

  cbDocumentType = new QComboBox(this);
  cbDocumentType->setObjectName("cbDocumentType");
  cbDocumentType->addItem(ResText("0, Кассовый чек"));
  cbDocumentType->setCurrentIndex(0);
  memInput = NewTextMemo(this, "memInput");
  // fromUtf8 requires the literal's bytes to be UTF-8, so this source must stay in that encoding
  // or the Cyrillic values arrive garbled. Unlike the captions, the sample does not pass through
  // ResText: it is data for the driver.
  memInput->setPlainText(QString::fromUtf8(kDeclarativeSample));
  btnRenderDeclarativeDocument =
      untPageControls::Button(this, "btnRenderDeclarativeDocument", "Сформировать документ");
  memOutput = NewTextMemo(this, "memOutput");
  memOutput->setReadOnly(true);

  auto* type = new QHBoxLayout;
  type->addWidget(FormLabel(this, "lblDocumentType", "Тип документа:", cbDocumentType));
  type->addWidget(cbDocumentType);
  type->addStretch();
  type->addWidget(btnRenderDeclarativeDocument);
  auto* page = new QVBoxLayout(this);
  page->addLayout(type);
  // Spare height is shared three to one, since the input is usually much longer than the answer.
  page->addWidget(memInput, 3);
  page->addWidget(memOutput, 1);

  velkor::ui::OnEvent(btnRenderDeclarativeDocument, &QPushButton::clicked, this,
                      [this] { btnRenderDeclarativeDocumentClick(); });
}

void TfmDeclarativeDocument::btnRenderDeclarativeDocumentClick() {
  TButtonsOff off(*this);
  // Emptied before the call, so an answer from an earlier click cannot be taken for this one's if
  // the handler ends early.
  memOutput->clear();
  TDriver& d = Driver();
  // The memo is read at the moment of the click, edits included. The property must be filled
  // before the render call, which gets no arguments and works from it.
  d.Set_DeclarativeInput(memInput->toPlainText().toStdString());
  // A render error is in the answer as well: it is shown either way.
  d.RenderDeclarativeDocument();
  memOutput->setPlainText(QString::fromStdString(d.Get_DeclarativeOutput()));
}
