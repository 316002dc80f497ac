/*
 * Holds the tag dictionary that the answer parser consults to learn whether a tag is known and
 * whether to descend into it. The constructor fills it through CreateTags, and FindTag searches it
 * in order of insertion.
 */
#include "firmware/QuendaTags.h"

TQuendaTag& TQuendaTags::Add() {
  // Each tag has its own heap object, so returned references survive growth of the list, until
  // Clear.
  FItems.push_back(std::make_unique<TQuendaTag>(this));
  return *FItems.back();
}

TQuendaTag& TQuendaTags::AddTag(int32_t Tag, int32_t TagType, const std::string& Description) {
  TQuendaTag& item = Add();
  item.Tag = Tag;
  item.TagType = TagType;
  item.Description = Description;
  return item;
}

const TQuendaTag* TQuendaTags::FindTag(int32_t Tag) const {
  for (const auto& item : FItems)
    if (item->Tag == Tag) return item.get();
  return nullptr;
}

void TQuendaTags::CreateTags() {
  Clear();
  AddTag(8101, qtContainer, "Запрос обновления ПО ККМ");
  AddTag(7000, qtUnixTime, "Дата, время");
  AddTag(8219, qtUnixTime, "Номер версии ПО");
  AddTag(8220, qtByte, "Номер запрашиваемой части");
  AddTag(8103, qtContainer, "Обновление ПО ККМ");
  AddTag(8225, qtDWord, "Номер документа Сервера");
  AddTag(8221, qtByte, "Количество частей");
  AddTag(8222, qtBytes, "файл данных");
  // 8101 is also the first entry, and FindTag returns that one; both are containers, so parsing is
  // the same.
  AddTag(8101, qtContainer, "Ответ сервера");
  AddTag(8213, qtByte, "Код ответа сервера");
  AddTag(8215, qtWord, "Флаги ответа сервера");
  AddTag(8200, qtDWord, "Номер документа ККМ");
  AddTag(8400, qtContainer, "Параметр");
  AddTag(8404, qtWord, "Номер тега");
  AddTag(8401, qtWord, "Номер таблицы");
  AddTag(8402, qtWord, "Номер ряда");
  AddTag(8403, qtWord, "Номер колонки");
  AddTag(8406, qtByte, "Все параметры");
  AddTag(8405, qtBytes, "Значение параметра");
}
