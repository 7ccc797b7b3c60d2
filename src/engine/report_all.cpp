#include "engine/convertthread.h"
#include "engine/report_writers.h"

namespace engine {

void WriteAllReports(TConvertThread &run, const xl::automation::ExcelApplication &app, ReportStatus &status)
{
    const ConvertOptions &o = run.Options();
    const ReportContext ctx{app, o.settings, o.FormsFolder, status};
    if (o.UseControl && run.OutControl)
        WriteControlFile(ctx, run.ControlData, *run.OutControl, o.OutputFile, o.ControlFile);
    if (o.UseSmed)
        WriteSaldaReport(ctx, run.Smetki, {o.SalFile, o.SmSepFiles});
    if (o.UseRet)
        WriteRetReport(ctx, run.RetData, {o.RetFile, o.RetSepFiles});
    if (o.BalShif)
        WriteBalanceReport(ctx, run.BalData, {o.BalFile, o.BalSepFiles});
    if (o.IncomeShif)
        WriteIncomeReport(ctx, run.IncomeData, {o.IncomeFile, o.IncomeSepFiles});
    if (o.UseIB)
        WriteIntraReport(ctx, run.IBData, {o.IBFile, o.IBSepFiles});
    if (o.UseMB)
        WriteMunicipalityReport(ctx, run.MBData, {o.MBFile, o.MBSepFiles});
    if (o.UseNF)
        WriteNfReport(ctx, run.NfData, {o.NfFile, o.NfSepFiles});
    if (o.UseRa)
        WriteRaReport(ctx, run.RaData, {o.RaFile, o.RaSepFiles});
    if (o.UseDES)
        WriteDESReport(ctx, run.DESData, {o.DESFile, o.DESSepFiles});
    if (o.UseDMP)
        WriteDMPReport(ctx, run.DMPData, {o.DMPFile, o.DMPSepFiles});
    if (o.UseZadB && run.ZadBData)
        WriteZadBReport(ctx, *run.ZadBData, o.ZadBFile);
}

} // namespace engine
