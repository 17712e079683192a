// battmon: splash, login, the main window and its supervision loop.
#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>

#include "app/DemoHooks.h"
#include "app/MainForm.h"
#include "app/ShellWindows.h"
#include "supervision/SystemInfo.h"
#include "app/TApplication.h"
#include "platform/UProgress.h"
#include "app/USplash.h"
#include "collect/Collector.h"
#include "health/HealthWatch.h"
#include "history/KeptHistories.h"
#include "journal/AlarmJournal.h"
#include "platform/Ini.h"
#include "platform/ProgramRoot.h"
#include "platform/QtDialogs.h"
#include "desk/DeskSource.h"
#include "platform/QtTranslations.h"
#include "publish/MqttSettings.h"
#include "report/ReportPrinter.h"
#include "store/HistoryStoreWriter.h"

int main(int argc, char** argv)
{
    bm::setRunStart(QDateTime::currentDateTime());
    bm::TApplication app(argc, argv);
    bm::installQtTranslations();
    bm::QtDialogs dialogs;
    bm::setDialogs(&dialogs);
    bm::report::QtReportOutput reportOutput;
    bm::report::setReportOutput(&reportOutput);

    auto* splash = new bm::TfrmSplash;
    splash->show();
    splash->repaint();

    // Declared before the main window so that puts still queued are finished after it closes; the
    // journal shares its store worker, whose thread ends with the last of the two.
    bm::store::HistoryStoreWriter historyWriter;
    // A desk ("desk=1" in Mqtt.ini) takes the states pollers publish instead of polling; it
    // outlives the main window, which uses it. Its retained states come in during the login.
    std::unique_ptr<bm::DeskSource> desk;
    {
        const auto file = bm::programRoot() / bm::publish::kMqttConfigFile;
        const auto mqtt = bm::publish::MqttSettings::load(file);
        if (mqtt.desk) desk = bm::DeskSource::fromSettings(mqtt, bm::IniFile::load(file));
    }
    QElapsedTimer sinceCreate;
    sinceCreate.start();
    bm::TfrmMainForm mainForm(bm::defaultShellWindows());
    mainForm.useJournal(bm::journal::AlarmJournal::defaultFile());
    if (desk) {
        mainForm.useDesk(desk.get());
        desk->start();
    }
    bm::keepHistories(historyWriter, &mainForm);
    // The device logs are collected between sweeps; a desk leaves that to its pollers.
    std::unique_ptr<bm::collect::Collector> collector;
    if (!desk && mainForm.collectStore()) {
        collector = std::make_unique<bm::collect::Collector>(mainForm.supervisor(), *mainForm.collectStore());
        collector->start();
    }
    // The health alarms follow what the collections keep.
    std::unique_ptr<bm::health::HealthWatch> healthWatch;
    if (collector) {
        healthWatch = std::make_unique<bm::health::HealthWatch>(*mainForm.supervisor().runner().journal());
        QObject::connect(collector.get(), &bm::collect::Collector::collected, healthWatch.get(),
                         [watch = healthWatch.get()](int, int, bm::store::HistoryKind kind, bool, qint64 kept) {
                             watch->collected(kind, kept);
                         });
        healthWatch->start();
    }
    bm::TfrmProgressbar progress;
    bm::setProgressWindow(&progress);
    bm::installDemoHooks(mainForm);

    // The splash stays 4 s from the main window's creation; the event loop runs meanwhile.
    const int rest = static_cast<int>(std::max<qint64>(0, 4000 - sinceCreate.elapsed()));
    QTimer::singleShot(rest, &mainForm, [&] {
        splash->hide();
        splash->deleteLater();
        if (!mainForm.formCreateAfterSplash()) {
            QCoreApplication::exit(0);
            return;
        }
        mainForm.FormShow();
    });
    const int rc = app.exec();
    bm::setProgressWindow(nullptr);
    return rc;
}
