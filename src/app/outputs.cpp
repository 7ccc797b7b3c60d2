#include "app/outputs.h"

namespace app {

using model::CommonList;
using model::GroupName;
using engine::SelectionKind;
using P = TPresetItem;

const std::vector<OutputInfo> &outputInfos()
{
    static const QString kChooseAccounts = QStringLiteral("Избор сметки");
    static const QString kChooseCodes = QStringLiteral("Избор шифри");
    static const QString kOpenControl = QStringLiteral("Отваряне на контролния документ");
    static const std::vector<OutputInfo> infos = {
        {Output::Consolidated, "lgOutFile", QStringLiteral("Обобщен файл"), "chCreateOutputFile",
         QStringLiteral("Обобщен файл"), "feOutputFile", "acViewResult", QStringLiteral("Отваряне на обобщения файл"),
         GroupName::grpOut, &P::OutputFile, &P::CreateOutputFile, std::nullopt, true, false},
        {Output::Control, "lgSprCheck", QStringLiteral("Суми"), "chCreateControlFile",
         QStringLiteral("Контролен документ "), "feControlFile", "acViewCheck", kOpenControl, GroupName::grpCheck,
         &P::ControlFile, &P::CreateControlFile, std::nullopt, true, true},
        {Output::Salda, "lgSprSal", QStringLiteral("Салда на сметки (TRIAL-BALANCE)"), "chCreateSaldaFile",
         QStringLiteral("Салда на сметки"), "feSalFile", "acViewSal", QStringLiteral("Отваряне на салда по сметки"),
         GroupName::grpSalda, &P::SalFile, &P::CreateSaldaFile,
         ByCode{"chSmSeparateFiles", &P::SmSepFiles, "acChooseSmet", kChooseAccounts, QStringLiteral("sm_s.dat"),
                "chCommonA", CommonList::CommonA, &P::Smetki, SelectionKind::Smetki},
         true, false},
        {Output::NF, "lgSprNF", QStringLiteral("НФ - Кохезионен и структурни фондове (NF-KSF-TRIAL-BAL)"),
         "chSprNFKSF", QStringLiteral("НФ - Кохезионен и структурни фондове"), "feNFKSFFile", "acViewNF",
         kOpenControl, GroupName::grpNFKSF, &P::NfFile, &P::CreateSprNfFile,
         ByCode{"chNFKSFSepFiles", &P::NfSepFiles, "acChooseNFKSF", kChooseCodes, QStringLiteral("nf_s.dat"),
                "chCommonNF", CommonList::CommonNF, &P::NFShif, SelectionKind::Nf},
         true, false},
        {Output::DES, "lgSprDES", QStringLiteral("Други приходи от ЕС (DES-TRIAL-BAL)"), "chSprDES",
         QStringLiteral("Други приходи от ЕС"), "feDESFile", "acViewDES", kOpenControl, GroupName::grpDES,
         &P::DESFile, &P::CreateSprDESFile,
         ByCode{"chDESSepFiles", &P::DESSepFiles, "acChooseDES", kChooseCodes, QStringLiteral("des_s.dat"),
                "chCommonDES", CommonList::CommonDES, &P::DESShif, SelectionKind::DES},
         true, false},
        {Output::DMP, "lgSprDMP", QStringLiteral("Други приходи от МП (DMP-TRIAL-BAL)"), "chSprDMP",
         QStringLiteral("Други приходи от МП"), "feDMPFile", "acViewDMP", kOpenControl, GroupName::grpDMP,
         &P::DMPFile, &P::CreateSprDMPFile,
         ByCode{"chDMPSepFiles", &P::dMPSepFiles, "acChooseDMP", kChooseCodes, QStringLiteral("dmp_s.dat"),
                "chCommonDMP", CommonList::CommonDMP, &P::DMPShif, SelectionKind::DMP},
         true, false},
        {Output::RA, "lgSprRa", QStringLiteral("Разплащателна агенция (RA-TRIAL-BAL)"), "chSprRA",
         QStringLiteral("Разплащателна агенция"), "feRaFile", "acViewRA", kOpenControl, GroupName::grpRA, &P::RaFile,
         &P::CreateSprRaFile,
         ByCode{"chRASepFiles", &P::RaSepFiles, "acChooseRA", kChooseCodes, QStringLiteral("ra_s.dat"), "chCommonRA",
                CommonList::CommonRA, &P::RaShif, SelectionKind::Ra},
         true, false},
        {Output::Retain, "lgSprRet", QStringLiteral("Крайни салда - предишна година (R & E data)"), "chSprRet",
         QStringLiteral("Крайни салда - предишна година"), "feRetFile", "acViewRet",
         QStringLiteral("Отваряне на крайни салда"), GroupName::grpRetain, &P::RetFile, &P::CreateRetFile,
         ByCode{"chRetSepFiles", &P::RetSepFiles, "acChooseRet", kChooseAccounts, QStringLiteral("ks_s.dat"),
                "chCommonR", CommonList::CommonR, &P::RetShif, SelectionKind::Ret},
         true, false},
        {Output::ZadB, "liSprZadb", QStringLiteral("Задбалансови сметки"), "chZadB",
         QStringLiteral("Задбалансови сметки"), "feZadBFile", "acViewZadB", kOpenControl, GroupName::grpZadB,
         &P::ZadBFile, &P::CreateZadBFile, std::nullopt, true, false},
        {Output::Income, "lgSprIncome", QStringLiteral("Отчет за приходите и разходите (Income-leva)"),
         "chIncomeCreateFile", QStringLiteral("Отчет за приходите и разходите"), "feIncomeFile", "acViewIncome",
         QStringLiteral("Отваряне документ"), GroupName::grpIncome, &P::IncomeFile, &P::CreateIncomeFile,
         ByCode{"chIncomeSepFiles", &P::IncomeSepFiles, "acChooseIncome", kChooseCodes,
                QStringLiteral("income_s.dat"), "chIncomeUseCommon", CommonList::CommonIncome, &P::IncomeShif,
                SelectionKind::Income},
         false, false},
        {Output::Intra, "lgSprIntra", QStringLiteral("Вътрешни насрещни салда по разчети (Intra-Balances)"),
         "chIntraCreateFile", QStringLiteral("Вътрешни насрещни салда по разчети"), "feIntraFile", "acViewIntra",
         QStringLiteral("Отваряне на файла"), GroupName::grpIntra, &P::IntraFile, &P::CreateIntraFile,
         ByCode{"chIntraSepFiles", &P::IntraSepFiles, "acChooseIntra", kChooseAccounts, QStringLiteral("intra_s.dat"),
                "chIntraUseCommon", CommonList::CommonIntra, &P::IntraShif, SelectionKind::IB},
         false, false},
        {Output::Municipality, "lgSprMunicipality",
         QStringLiteral("Годишна справка за разчетни сметки на общините (Municipal-Bal)"), "chMunicipalityCreateFile",
         QStringLiteral("Годишна справка за разчетни сметки на общините"), "feMunicipalityFile",
         "acViewMunicipality", QStringLiteral("Отваряне на файла"), GroupName::grpMunicipality, &P::MunicipalityFile,
         &P::CreateMunicipalityFile,
         ByCode{"chMunicipalitySepFiles", &P::MunicipalitySepFiles, "acChooseMunicipality", kChooseAccounts,
                QStringLiteral("municipality_s.dat"), "chMunicipalityUseCommon", CommonList::CommonMunicipality,
                &P::MunicipalityShif, SelectionKind::MB},
         false, false},
        {Output::Bal, "lgSprBal", QStringLiteral("Справка Баланс (BALANCE-SHEET)"), "chSprBal",
         QStringLiteral("Справка Баланс"), "feBalFile", "acViewBal", QStringLiteral("Отваряне на справка баланс"),
         GroupName::grpBal, &P::BalFile, &P::CreateSprBalFile,
         ByCode{"chBalSeparateFiles", &P::BalSepFiles, "acChooseBal", kChooseCodes, QStringLiteral("bl_s.dat"),
                "chCommonB", CommonList::CommonB, &P::BalShif, SelectionKind::Bal},
         true, false},
    };
    return infos;
}

const OutputInfo &outputInfo(Output output)
{
    return outputInfos().at(static_cast<size_t>(output));
}

const std::vector<Output> &outputDisplayOrder()
{
    static const std::vector<Output> order = {
        Output::Consolidated, Output::ZadB, Output::Bal,   Output::Income, Output::Retain,
        Output::Control,      Output::Salda, Output::Intra, Output::Municipality, Output::NF,
        Output::RA,           Output::DES,  Output::DMP,
    };
    return order;
}

} // namespace app
