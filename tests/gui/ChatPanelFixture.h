#pragma once

#include "TestSupport.h"

#include "app/ChatHistoryStore.h"
#include "app/Clock.h"
#include "app/ResendQueue.h"
#include "app/Session.h"
#include "app/StoreBacklog.h"
#include "app/UdpEndpoint.h"
#include "app/VisitorTable.h"
#include "data/AccessStore.h"
#include "windows/DlgChat.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace velmora::test {

// A conversation panel on real services: a visitor table, a resend queue on a manual clock whose
// sends are collected, a chat-history store whose replay reaches the panel (as the main window's
// callback will), a copy of the store template in the test's program folder and the UDP endpoint.
// The agent is on line as uid 7 of organisation 12, nicknamed 客服小王.
class ChatPanelTest : public ::testing::Test {
protected:
    static constexpr int kUid = 7;
    static constexpr int kOrgId = 12;

    void SetUp() override {
        Session().ResetForTesting();
        Session().online = 1;
        Session().uid = kUid;
        Session().orgId = kOrgId;
        Session().SetText(SessionText::Nickname, QStringLiteral("客服小王"));
        Session().SetText(SessionText::WebAddress, QStringLiteral("127.0.0.2"));

        const QString templatePath =
            qEnvironmentVariable("VELMORA_PROGRAM_DIR") + QStringLiteral("/Bin/UserData.mdb");
        const QString storePath = folder.File(QStringLiteral("Users/UserData.mdb"));
        ASSERT_TRUE(QFile::copy(templatePath, storePath));
        QFile::setPermissions(storePath, QFile::ReadOwner | QFile::WriteOwner);
        ASSERT_EQ(store.Open(storePath), 1);

        queue.SetEnabled(true);
        queue.SetCallback([this](const stResendNotice& n) {
            std::lock_guard lock(sentMutex);
            queued.push_back(n);
        });
        history.SetCallback([this](const stChatLine& l) {
            panel->FormatChatLine(l.vid, l.theText, l.theDate, l.theTime, l.theType, l.historyNo);
        });
        endpoint.Start();
    }

    void TearDown() override {
        history.SetCallback(nullptr);
        panel.reset();
        endpoint.Stop();
        Session().ResetForTesting();
    }

    // Writes the phrase file before the panel reads it.
    void WritePhrases() {
        WriteAll(
            folder.File(QStringLiteral("xml/message.xml")),
            QStringLiteral("<MSG msgType=\"问候\">\n<ITEM msgContext=\"您好，请问有什么可以帮您？\"/>\n"
                           "<ITEM msgContext=\"请稍等\"/>\n</MSG>\n"
                           "<MSG msgType=\"结束\">\n<ITEM msgContext=\"感谢您的咨询，再见！\"/>\n</MSG>\n")
                .toUtf8());
    }

    void UseFacePictures() {
        const QDir source(qEnvironmentVariable("VELMORA_PROGRAM_DIR") + QStringLiteral("/image/face"));
        for (int n = 0; n < 50; ++n)
            QFile::copy(source.filePath(QStringLiteral("%1.gif").arg(n)),
                        folder.File(QStringLiteral("image/face/%1.gif").arg(n)));
    }

    void MakePanel(QSize size = QSize(745, 300), ChatPanelTimings timings = {}) {
        ChatPanelServices services;
        services.visitors = &table;
        services.resend = &queue;
        services.history = &history;
        services.store = &store;
        services.backlog = &backlog;
        services.socket = &endpoint.Socket();
        panel = std::make_unique<CDlgChat>(services, nullptr, timings);
        panel->resize(size);
        panel->show(); // a hidden widget gets its resize (and so its layout) only when shown
        QObject::connect(panel.get(), &CDlgChat::VisitorMoved,
                         [this](int kind, const QString& vid) { moved.emplace_back(kind, vid); });
    }

    // A visitor event as the decoder hands it on.
    static VisitorEvent Event(const QString& vid, int state, int servingUid = kUid,
                              const QString& name = QString()) {
        VisitorEvent e;
        e.code = QStringLiteral("0x0001");
        e.date = QStringLiteral("2013-5-7");
        e.time = QStringLiteral("09:05:00");
        e.vid = vid;
        e.name = name.isEmpty() ? QStringLiteral("访客") + vid : name;
        e.address = QStringLiteral("浙江省杭州市");
        e.count = 3;
        e.state = state;
        e.ownUid = kUid;
        e.servingUid = servingUid;
        return e;
    }

    // Puts the visitor in the table and gives it a row.
    void Converse(const QString& vid, int state = VISITOR_CHATTING) {
        table.AddOrUpdate(Event(vid, state));
        panel->OnChatStarted(Event(vid, state));
    }

    int Row(const QString& vid) { return panel->GroupList()->FindGroupIndex(vid); }
    int RowState(const QString& vid) {
        const CHGroup* g = panel->GroupList()->FindGroup(vid);
        return g ? g->m_state : -100;
    }
    void Click(const QString& vid) { panel->GroupList()->NotifyGroup(Row(vid), WM_GROUP_CLICK); }
    void RightClick(const QString& vid) { panel->GroupList()->NotifyGroup(Row(vid), WM_GROUP_RCLICK); }

    // The requests the queue sends on its next pass.
    std::vector<stResendNotice> QueuedRequests() {
        queueClock.Advance(std::chrono::milliseconds(1000));
        queue.RunPass(TickCountOf(queueClock.SteadyNow()));
        std::lock_guard lock(sentMutex);
        return std::exchange(queued, {});
    }

    // Lets the queued signals arrive and returns them.
    std::vector<std::pair<int, QString>> Moved() {
        QCoreApplication::processEvents();
        return std::exchange(moved, {});
    }

    ProgramFolder folder;
    ManualClock clock;
    ClockScope clockScope{clock}; // dates and times of the lines
    CVisitorTable table;
    ManualClock queueClock; // the queue's passes leave the lines' time alone
    CResendQueue queue{ResendTimings{}, &queueClock};
    CChatHistoryStore history;
    HaccessCtr store;
    CStoreBacklog backlog{[this] { return &store; }};
    CUdpEndpoint endpoint;
    std::unique_ptr<CDlgChat> panel;
    std::vector<std::pair<int, QString>> moved;
    std::mutex sentMutex;
    std::vector<stResendNotice> queued;
};

} // namespace velmora::test
