#pragma once
// One conversation of battctl with a control unit on a QCoreApplication loop: the exchange cycle
// on a real link, its messages on stderr, and the exit code the callbacks decide.
#include <QCoreApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <cstdio>

#include "platform/Dialogs.h"
#include "platform/OperationLogs.h"
#include "protocol/ExchangeDriver.h"
#include "protocol/QtDeviceLink.h"

namespace battctl {

// One conversation on a QCoreApplication loop. The callbacks decide when it is over.
class Session {
public:
    Session(bm::ExchangeWindow window, const bm::LinkTarget& target, bool commLog)
        : Session(bm::ExchangeOptionsFor(window), target, commLog)
    {
    }
    Session(bm::ExchangeOptions options, const bm::LinkTarget& target, bool commLog)
        : argv0_(const_cast<char*>("battctl")), app_(argc_, &argv0_), options_(std::move(options)),
          target_(resolved(target)), driver_(options_, target_, link_)
    {
        bm::setCommLogEnabled(commLog);
    }
    ~Session()
    {
        // The callbacks a command installed hold its locals, which are gone by now.
        driver_.onAction = nullptr;
        driver_.close();
    }

    bm::ExchangeDriver& driver() { return driver_; }

    // A link failure ends a command-line conversation at once: nobody is there to wait it out.
    bool isLinkError(const bm::Action& a) const
    {
        auto* m = std::get_if<bm::act::ShowMessage>(&a);
        return m && (m->notice == options_.udpLinkError || m->notice == options_.serialLinkError);
    }
    void finish(int rc)
    {
        if (rc_ >= 0) return;
        rc_ = rc;
        QMetaObject::invokeMethod(&app_, &QCoreApplication::quit, Qt::QueuedConnection);
    }
    void linkFailed()
    {
        std::fprintf(stderr, "battctl: %s\n", driver_.lastLinkError().c_str());
        finish(1);
    }
    int run()
    {
        if (rc_ < 0) app_.exec();
        return rc_ < 0 ? 1 : rc_;
    }

private:
    // A command line may wait for its one name. Looked up only once the application object
    // exists: Qt's lookups hang their thread pool on it, and one made before it runs on
    // unwatched past the end of the program.
    static bm::LinkTarget resolved(bm::LinkTarget lt)
    {
        if (bm::isSerialLink(lt)) return lt;
        if (auto quad = bm::dottedQuad(lt.TS_Addr)) {
            lt.PeerAddr = *quad;
            return lt;
        }
        for (const QHostAddress& a : QHostInfo::fromName(QString::fromStdString(lt.TS_Addr)).addresses())
            if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                lt.PeerAddr = a.toString().toStdString();
                break;
            }
        return lt;
    }

    int argc_ = 1;
    char* argv0_;
    QCoreApplication app_;
    // Messages of the cycle go to stderr as their bare text, one line each; questions are declined.
    bm::StderrDialogs dialogs_{bm::StderrDialogs::Lines::TextOnly};
    bm::ExchangeOptions options_;
    bm::LinkTarget target_;
    bm::QtDeviceLink link_;
    bm::ExchangeDriver driver_;
    // Installed once the conversation exists, put back before it goes.
    bm::ScopedDialogs dialogsInUse_{dialogs_};
    int rc_ = -1;
};

}  // namespace battctl
