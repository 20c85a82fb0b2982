/*
 * Exercises the password, nickname and information pages of the settings window against a test
 * organisation database and a signed-in session. Each test selects a page, fills its line edits
 * and presses OK or a key, then reads back the orgUser row, the session texts, the NicknameChanged
 * signal and the recorded message boxes in the order they appeared. SetUp adds two orgUser rows
 * before every test, and host stands under above, so any key a page lets through would be recorded
 * by above.
 */
#include "PageFixture.h"

#include "controls/MessageBox.h"
#include "controls/SkinButton.h"
#include "windows/DlgSetInfo.h"
#include "windows/DlgSetName.h"
#include "windows/DlgSetSave.h"
#include "windows/DlgSetting.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using namespace velmora;
using namespace velmora::test;

namespace {

// The window above the pages: records the keys that reach it.
class KeyWitness : public QWidget {
public:
    // Key codes in arrival order; the keys test expects none to arrive.
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Stored reads row 11 unless told otherwise; row 12 lets the password test show that an
        // update changes one row only.
        ASSERT_TRUE(org.db.Exec(QStringLiteral(
            "insert into orgUser values (11, '小王', '', 'pw-at-sign-in'), (12, '小李', '', 'x')")));
        // This size fixes the geometry checked later: the pages fill what is left of 900x500 right
        // of x=225 and below y=31.
        host.resize(900, 500);
    }

    // Each box becomes "caption|text", so a single list comparison checks the order, the captions
    // and the texts of every message.
    QStringList Texts() const {
        QStringList texts;
        for (const ShownMessageBox& b : boxes.Shown())
            texts << b.caption + u'|' + b.text;
        return texts;
    }
    // The column name and id are pasted into the query, and the first cell is read without a size
    // check, so it may only be called while that row and table exist.
    QString Stored(const char* column, int id = 11) {
        return org.db.Query(QStringLiteral("select %1 from orgUser where id = %2").arg(column).arg(id))[0][0];
    }

    SignedInSession session;
    TestOrg org;
    KeyWitness above;
    CDlgSetting host{&org.op, &above};
    MessageBoxRecorder boxes;
};

// A click enables every button except its own and shows only its own page; the password page is
// the one selected at the start.
TEST_F(SettingsTest, PageButtonsShowTheirPageAndMarkItDisabled) {
    EXPECT_FALSE(host.PasswordPageWidget()->isHidden());
    EXPECT_TRUE(host.InfoPageWidget()->isHidden());
    EXPECT_FALSE(host.Button(CDlgSetting::IdPassword)->isEnabled());
    const struct {
        int button;
        QWidget* page;
    } cases[] = {{CDlgSetting::IdName, host.NamePageWidget()},
                 {CDlgSetting::IdInfo, host.InfoPageWidget()},
                 {CDlgSetting::IdPassword, host.PasswordPageWidget()}};
    for (const auto& c : cases) {
        host.Button(c.button)->click();
        for (int id : {CDlgSetting::IdPassword, CDlgSetting::IdName, CDlgSetting::IdInfo})
            EXPECT_EQ(host.Button(id)->isEnabled(), id != c.button) << c.button << " " << id;
        for (QWidget* page :
             {static_cast<QWidget*>(host.PasswordPageWidget()), static_cast<QWidget*>(host.NamePageWidget()),
              static_cast<QWidget*>(host.InfoPageWidget())})
            EXPECT_EQ(page->isHidden(), page != c.page) << c.button;
    }
    // Geometry is compared only after above is shown; 900-225 and 500-31 are the page's width and
    // height in host's 900x500.
    above.show();
    EXPECT_EQ(host.PasswordPageWidget()->geometry(), QRect(225, 31, 900 - 225, 500 - 31));
    EXPECT_EQ(host.Button(CDlgSetting::IdInfo)->geometry(), QRect(1, 113, 223, 40));
}

TEST_F(SettingsTest, PasswordChecksInOrderAndStoresTheNewPassword) {
    CDlgSetSave* page = host.PasswordPageWidget();
    const auto attempt = [&](const QString& old, const QString& fresh, const QString& again) {
        page->OldPassword()->setText(old);
        page->NewPassword()->setText(fresh);
        page->Confirmation()->setText(again);
        page->OkButton()->click();
    };
    const QString app = ApplicationName();
    // The attempts trace the checks in order: empty old password, empty new password (the wrong
    // old one loses to emptiness), wrong old password, differing confirmation, then success; the
    // box list at the end follows this same sequence.
    attempt("", "n", "n");
    attempt("wrong", "", "n"); // empty first
    attempt("wrong", "n", "n");
    attempt("pw-at-sign-in", "n1", "n2");
    attempt("pw-at-sign-in", "n1", "n1");
    EXPECT_EQ(Stored("orguser_pwd"), "n1");
    EXPECT_EQ(Stored("orguser_pwd", 12), "x");
    // A second change still needs the password typed at sign-in.
    attempt("n1", "n2", "n2");
    // The old password is still compared with the value typed at sign-in, not with n1 just stored,
    // so only this attempt succeeds.
    attempt("pw-at-sign-in", "n2", "n2");
    EXPECT_EQ(Stored("orguser_pwd"), "n2");
    EXPECT_EQ(page->NewPassword()->text(), "n2"); // the fields keep their contents
    EXPECT_EQ(page->OldPassword()->echoMode(), QLineEdit::Password);

    // With the table gone the update itself fails; with online set to 0 the page refuses with its
    // own message before trying.
    ASSERT_TRUE(org.db.Exec(QStringLiteral("drop table orgUser")));
    attempt("pw-at-sign-in", "n3", "n3");
    Session().online = 0;
    attempt("pw-at-sign-in", "n3", "n3");
    EXPECT_EQ(Texts(), (QStringList{app + "|内容不能为空", app + "|内容不能为空", app + "|原始密码错误",
                                    app + "|新建密码与确认密码不一致", app + "|修改密码成功",
                                    app + "|原始密码错误", app + "|修改密码成功", app + "|修改密码失败",
                                    app + "|Velmora已经下线，操作失败"}));
    // Clear empties all three edits, which the old-password success above had left filled.
    page->ClearButton()->click();
    for (QLineEdit* edit : {page->OldPassword(), page->NewPassword(), page->Confirmation()})
        EXPECT_TRUE(edit->text().isEmpty());
}

TEST_F(SettingsTest, NicknameChecksInOrderAndKeepsTheOldNameAfterAFailure) {
    host.Button(CDlgSetting::IdName)->click();
    CDlgSetName* page = host.NamePageWidget();
    EXPECT_EQ(page->NameEdit()->text(), "小王");
    QSignalSpy changed(&host, &CDlgSetting::NicknameChanged);
    const auto attempt = [&](const QString& name) {
        page->NameEdit()->setText(name);
        page->OkButton()->click();
    };
    // One at a time: empty, a single character, the current name (accepted and stored again), then
    // names holding an ASCII double quote, the character U+FFA1 and a single quote, each refused
    // with the same message.
    attempt("");
    attempt("王");
    attempt("小王");
    attempt("小\"王");
    attempt(QStringLiteral("小\uFFA1"));
    attempt("小'王");
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_EQ(Stored("orgUser_name"), "小王");
    attempt(QStringLiteral("小“王”")); // a full-width quote is no quote here
    EXPECT_EQ(Stored("orgUser_name"), "小“王”");
    EXPECT_EQ(Session().Text(SessionText::Nickname), "小“王”");
    // The signal arrives after the click returns, so the spy is waited on rather than read at
    // once.
    EXPECT_TRUE(WaitUntil([&] { return changed.size() == 1; }));

    // After a failed update the session keeps the last stored name, and the short wait shows no
    // second signal follows.
    ASSERT_TRUE(org.db.Exec(QStringLiteral("drop table orgUser")));
    attempt("老王");
    EXPECT_EQ(Session().Text(SessionText::Nickname), "小“王”");
    QTest::qWait(20);
    EXPECT_EQ(changed.size(), 1);
    Session().online = 0;
    attempt("老王");

    const QString hint = QStringLiteral("Velmora提示|");
    EXPECT_EQ(Texts(),
              (QStringList{hint + "昵称不能为空.", hint + "昵称要大于两个字.", hint + "修改昵称成功.",
                           hint + "昵称里不能包函引号等特殊字符.", hint + "昵称里不能包函引号等特殊字符.",
                           hint + "昵称里不能包函引号等特殊字符.", hint + "修改昵称成功.",
                           hint + "修改昵称失败.", ApplicationName() + "|Velmora已经下线，操作失败"}));
}

TEST_F(SettingsTest, UpdateThatMatchesNoAgentRowIsAFailure) {
    // The update runs but touches no row; both pages must take zero changed rows as a failure,
    // leave the session name alone and send no signal.
    Session().uid = 13; // no orgUser row has this id
    CDlgSetSave* password = host.PasswordPageWidget();
    password->OldPassword()->setText(QStringLiteral("pw-at-sign-in"));
    password->NewPassword()->setText(QStringLiteral("n1"));
    password->Confirmation()->setText(QStringLiteral("n1"));
    password->OkButton()->click();

    host.Button(CDlgSetting::IdName)->click();
    QSignalSpy changed(&host, &CDlgSetting::NicknameChanged);
    host.NamePageWidget()->NameEdit()->setText(QStringLiteral("老王"));
    host.NamePageWidget()->OkButton()->click();
    EXPECT_EQ(Session().Text(SessionText::Nickname), "小王");
    QTest::qWait(20);
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_EQ(Texts(), (QStringList{ApplicationName() + "|修改密码失败", "Velmora提示|修改昵称失败."}));
    EXPECT_EQ(org.db
                  .Query(QStringLiteral("select id from orgUser where orguser_pwd = 'n1' or "
                                        "orgUser_name = '老王'"))
                  .size(),
              0u);
}

TEST_F(SettingsTest, AnUpdateWhoseRowCountTheDriverCannotTellIsASuccess) {
    // -1 means the driver does not know how many rows changed; both pages count that as success,
    // so the value is stored, the session name replaced and the signal sent.
    org.op.SetRowCountForTesting(-1); // as SQL Server gives with NOCOUNT on
    CDlgSetSave* password = host.PasswordPageWidget();
    password->OldPassword()->setText(QStringLiteral("pw-at-sign-in"));
    password->NewPassword()->setText(QStringLiteral("n1"));
    password->Confirmation()->setText(QStringLiteral("n1"));
    password->OkButton()->click();
    EXPECT_EQ(Stored("orguser_pwd"), "n1");

    host.Button(CDlgSetting::IdName)->click();
    QSignalSpy changed(&host, &CDlgSetting::NicknameChanged);
    host.NamePageWidget()->NameEdit()->setText(QStringLiteral("老王"));
    host.NamePageWidget()->OkButton()->click();
    EXPECT_EQ(Session().Text(SessionText::Nickname), "老王");
    EXPECT_TRUE(changed.wait(5000));
    EXPECT_EQ(Stored("orgUser_name"), "老王");
    EXPECT_EQ(Texts(), (QStringList{ApplicationName() + "|修改密码成功", "Velmora提示|修改昵称成功."}));
}

TEST_F(SettingsTest, LongNicknameFromTheSessionIsShownWholeAndReadBackWithTheMessage) {
    // Twenty-four characters exceed the twenty the limit message names; the edit still shows the
    // session value whole, and OnBtnOk shows that message first and then goes on to a successful
    // change.
    const QString longName = QString(24, u'名');
    Session().SetText(SessionText::Nickname, longName);
    host.SelectPage(CDlgSetting::NamePage);
    CDlgSetName* page = host.NamePageWidget();
    EXPECT_EQ(page->NameEdit()->text(), longName);
    page->OnBtnOk();
    EXPECT_EQ(Texts(), (QStringList{ApplicationName() + "|请输入不多于 20 个的字符。",
                                    QStringLiteral("Velmora提示|修改昵称成功.")}));
}

TEST_F(SettingsTest, KeysStayOnTheirPage) {
    above.show();
    // Nickname page: Enter is the change, Escape is swallowed.
    host.SelectPage(CDlgSetting::NamePage);
    CDlgSetName* name = host.NamePageWidget();
    name->NameEdit()->setText(QStringLiteral("新名字"));
    // Return on the name edit runs the change, which the stored name proves.
    QTest::keyClick(name->NameEdit(), Qt::Key_Return);
    EXPECT_EQ(Stored("orgUser_name"), "新名字");
    QTest::keyClick(name->NameEdit(), Qt::Key_Escape);
    EXPECT_FALSE(name->isHidden());

    // Password page: Enter does nothing.
    host.SelectPage(CDlgSetting::PasswordPage);
    CDlgSetSave* password = host.PasswordPageWidget();
    password->OldPassword()->setText(QStringLiteral("pw-at-sign-in"));
    password->NewPassword()->setText(QStringLiteral("p"));
    password->Confirmation()->setText(QStringLiteral("p"));
    // The three fields would pass every check, so an unchanged password shows Return did not
    // trigger OK.
    QTest::keyClick(password->Confirmation(), Qt::Key_Return);
    EXPECT_EQ(Stored("orguser_pwd"), "pw-at-sign-in");

    // Information page: no key edits a field.
    host.Button(CDlgSetting::IdInfo)->click();
    // 1026 is the information page's nickname edit (see the field table in the next test); it
    // shows the name the nickname page stored above.
    QLineEdit* nick = host.InfoPageWidget()->Edit(1026);
    nick->setFocus();
    QTest::keyClicks(nick, QStringLiteral("abc"));
    QTest::keyClick(nick, Qt::Key_Backspace);
    QTest::keyClick(nick, Qt::Key_Return);
    // Typing, Backspace and Return leave the text as the name stored earlier.
    EXPECT_EQ(nick->text(), "新名字");

    // No key sent on any page reached above, and the only box is the success of the Return on the
    // nickname page.
    EXPECT_TRUE(above.keys.empty()) << above.keys.size();
    ASSERT_EQ(Texts().size(), 1);
    EXPECT_EQ(Texts()[0], QStringLiteral("Velmora提示|修改昵称成功."));
}

TEST_F(SettingsTest, InformationShowsTheSignInValues) {
    Session().SetText(SessionText::AgentNumber, QStringLiteral("A007"));
    Session().SetText(SessionText::OrgIdText, QStringLiteral("0123"));
    Session().SetText(SessionText::OrgKey, QStringLiteral("key-7"));
    Session().SetText(SessionText::OrgName, QStringLiteral("维尔莫拉科技"));
    host.Button(CDlgSetting::IdInfo)->click();
    CDlgSetInfo* info = host.InfoPageWidget();
    // Each row gives an edit id, the label that shares that id, the value expected from the
    // session or the orgUser row and whether the edit is shown; fields with no source show empty
    // and three of them are hidden.
    const struct {
        int edit;
        QString label;
        QString value;
        bool shown;
    } fields[] = {{1025, "工   号：", "A007", true},
                  {1026, "昵   称：", "小王", true},
                  {1027, "姓   名：", "小王", false},
                  {1028, "电   话：", "", true},
                  {1029, "邮   箱：", "", false},
                  {1030, "Q    Q：", "", false},
                  {1031, "机构号：", "0123", true},
                  {1032, "网站标识：", "key-7", true},
                  {1033, "机构名称：", "维尔莫拉科技", true},
                  {1034, "机构电话：", "", true},
                  {1035, "机构邮箱：", "", true},
                  {1036, "机构传真：", "", true},
                  {1037, "机构地址：", "", true},
                  {1038, "机构网址：", "", true}};
    for (const auto& f : fields) {
        EXPECT_EQ(info->Edit(f.edit)->text(), f.value) << f.edit;
        EXPECT_EQ(info->Label(f.edit)->text(), f.label) << f.edit;
        EXPECT_EQ(info->Edit(f.edit)->isHidden(), !f.shown) << f.edit;
    }
}

} // namespace
