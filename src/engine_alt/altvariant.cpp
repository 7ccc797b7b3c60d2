#include "engine_alt/altvariant.h"

namespace engine_alt {

const AltVariant &altVariant(AltEngine engine)
{
    // Item readers in engine::ItemReader order: Sm, Ret, Bal, Income, Nf, Ra, DES, DMP.
    static const std::array<AltVariant, 2> variants = {{
        {
            .engine = AltEngine::NativeExcel,
            .name = "NativeExcel",
            .cacheSuffix = "_nx",
            .indexCountsSettlementSheets = true,
            .indexRefreshesAtEnd = true,
            .nativeControlAndItems = true,
            .itemCategories = {"Сметки", "Крайни салда", "Баланс", "Баланс", "НФ - КСФ", "Разплащателна агенция",
                               "ДЕС", "ДМП"},
            .itemStatusTexts = {"Салда на сметки", "Крайни салда предишна година", "Шифри от баланс", "Шифри от ОПР",
                                "Салда НФ КСФ", "Салда РА", "Салда други ЕС", "Салда други МП"},
        },
        {
            .engine = AltEngine::Combined,
            .name = "Комбинирано",
            .cacheSuffix = "_nh",
            .indexCountsSettlementSheets = false,
            .indexRefreshesAtEnd = false,
            .nativeControlAndItems = false,
            .itemCategories = {"Сметки", "Крайни салда", "Баланс", "Баланс", "Сметки", "Сметки", "Сметки", "Сметки"},
            .itemStatusTexts = {"Салда на сметки", "Крайни салда предишна година", "Шифри от баланс", "Шифри от ОПР",
                                "Салда НФ КСФ", "Салда РА", "Салда ДЕС", "Салда ДМП"},
        },
    }};
    return variants.at(static_cast<size_t>(engine));
}

QString altCacheFile(const char *mainCacheFile, const AltVariant &variant)
{
    QString name = QString::fromLatin1(mainCacheFile);
    const qsizetype dot = name.lastIndexOf(u'.');
    name.insert(dot < 0 ? name.size() : dot, QString::fromLatin1(variant.cacheSuffix));
    return name;
}

} // namespace engine_alt
