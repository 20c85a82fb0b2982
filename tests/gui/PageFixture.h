#pragma once

// Shared by the page tests: the session of a signed-in agent, a store copied from the template with
// its rows routed to the pages as the main window routes them, and the organisation database.

#include "../core/StoreFixture.h"
#include "OrgDatabase.h"
#include "TestSupport.h"

#include "app/Records.h"
#include "app/Session.h"
#include "controls/ZkrRichEdit.h"
#include "data/AccessStore.h"
#include "data/DbOperator.h"
#include "windows/DlgRecordEx.h"
#include "windows/DlgVisitor.h"

#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <vector>

namespace velmora::test {

// The session of an agent signed in on line.
struct SignedInSession {
    SignedInSession() {
        Session().ResetForTesting();
        Session().online = 1;
        Session().uid = 11;
        Session().orgId = 7;
        Session().SetText(SessionText::Nickname, QStringLiteral("小王"));
        Session().SetText(SessionText::Password, QStringLiteral("pw-at-sign-in"));
    }
    ~SignedInSession() { Session().ResetForTesting(); }
};

// Hands the store's rows to the pages by their code.
struct PageRouter {
    CDlgRecordEx* records = nullptr;
    CDlgVisitor* visitor = nullptr;

    static void Proc(VisitorRecord* row, void* owner) {
        auto* router = static_cast<PageRouter*>(owner);
        const QString& code = row->code;
        if (code == QLatin1String(ACCESS_VISITOR_ROW) && router->records) {
            tgListCtrlNode node;
            node.vid = row->vid;
            node.note = row->name;
            node.lastChatTime = row->date_time;
            node.count = row->count;
            router->records->SetListNode(node);
        } else if (code == QLatin1String(ACCESS_CHAT_ROW) && router->records) {
            router->records->OnChatRow(*row);
        } else if (code == QLatin1String(ACCESS_TRACK_ROW) && router->visitor) {
            router->visitor->AddTrackRow(*row);
        } else if (code == QLatin1String(ACCESS_SAVED_VISITOR_ROW) && router->visitor) {
            router->visitor->AddVisitor(*row);
        } else if (code == QLatin1String(ACCESS_CHAT_ROW2) && router->visitor) {
            router->visitor->OnChatRow(*row);
        }
    }
};

// A store of the test's own, opened on a copy of the template.
struct TestStore {
    TestStore() {
        path = CopyTemplate(dir);
        EXPECT_EQ(store.Open(path), 1);
        store.SetCallback(&PageRouter::Proc, &router);
    }

    void AddVisitor(const QString& vid, const QString& name, int oldMan = 1) {
        stVisitorInfo v;
        v.vid = vid;
        v.name = name;
        v.oldMan = oldMan;
        v.theDate = QStringLiteral("2013-5-7");
        v.theTime = QStringLiteral("09:00:00");
        v.date_time = QStringLiteral("2013-05-07 09:00:00");
        EXPECT_EQ(store.InsertVisitor(v), 1);
    }
    void AddLines(const QString& vid, int count) {
        for (int i = 1; i <= count; ++i)
            store.InsertChatLine(MakeLine(vid, QStringLiteral("line %1").arg(i)));
    }

    QTemporaryDir dir;
    QString path;
    HaccessCtr store;
    PageRouter router;
};

// The organisation database and an operator connected to it.
struct TestOrg {
    TestOrg() {
        EXPECT_TRUE(db.Ready());
        EXPECT_EQ(op.Connect(QStringLiteral("sa"), QStringLiteral("secret"), db.Name(),
                             QStringLiteral("127.0.0.1")),
                  1);
    }
    ProgramFolder folder; // holds the database file
    OrgDatabase db;
    CDbOperator op{DbSettings{QStringLiteral("SQLite3"), QString(), 5}};
};

// The conversation view's text with "\n" between lines, and the colour (0x00BBGGRR) of each of its
// characters other than the line ends.
struct ViewText {
    QString text;
    std::vector<uint32_t> colors;
};

inline ViewText ReadView(const CZkrRichEdit& view) {
    ViewText out;
    for (QTextBlock b = view.document()->begin(); b.isValid(); b = b.next()) {
        if (b != view.document()->begin())
            out.text += u'\n';
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QColor c = f.charFormat().foreground().color();
            const uint32_t ref = uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16);
            out.text += f.text();
            out.colors.insert(out.colors.end(), size_t(f.text().size()), ref);
        }
    }
    return out;
}

// The lines of the view ("\n"-separated text split, empty last line dropped).
inline QStringList ViewLines(const CZkrRichEdit& view) {
    QStringList lines = ReadView(view).text.split(u'\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace velmora::test
