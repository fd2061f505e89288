// Shows the popups on a real display, set up as the main window sets them up,
// for scripts/screenshots-popups:
//   velmora_popups_demo notify [TEXT]   the notification window, staying on screen
//   velmora_popups_demo list            the same with three new messages listed
//   velmora_popups_demo balloon [TEXT]  a balloon pointing at "Check email now!"
// Prints "notifier|balloon X Y W H" once the popup is fully shown, "clicked"
// when the notification window reports a click, and quits after 60 seconds.
#include "platform/CWindowMessage.h"
#include "popups/CBalloonTip.h"
#include "popups/CTaskbarNotifier.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <string>

namespace
{
class COwnerWindow : public QWidget
{
public:
    COwnerWindow()
    {
        setWindowTitle(QStringLiteral("Velmora"));
        resize(360, 150);
        m_button.setObjectName(QStringLiteral("1000"));
        m_button.setGeometry(110, 90, 140, 28);
    }

    QPushButton m_button{QStringLiteral("Check email now!"), this};

protected:
    bool event(QEvent* pEvent) override
    {
        if (pEvent->type() == static_cast<QEvent::Type>(WM_NOTIFIER_CLICKED))
        {
            std::printf("clicked\n");
            std::fflush(stdout);
            return true;
        }
        return QWidget::event(pEvent);
    }
};

void Report(const char* pszWhat, const QRect& rc)
{
    std::printf("%s %d %d %d %d\n", pszWhat, rc.x(), rc.y(), rc.width(), rc.height());
    std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const std::string strMode = argc > 1 ? argv[1] : "notify";
    COwnerWindow owner;
    owner.move(80, 80);
    owner.show();

    CTaskbarNotifier notifier;
    notifier.CreateHidden(&owner);
    notifier.LoadSkin(131, -1, -1, -1);
    notifier.SetFonts("Arial", 85, CTaskbarNotifier::FONT_BOLD,
                      CTaskbarNotifier::FONT_BOLD | CTaskbarNotifier::FONT_UNDERLINE);
    notifier.SetColors(QColor(0, 0, 0), QColor(0, 0, 200));
    notifier.SetTextArea(10, 10, notifier.SkinWidth() - 5, notifier.SkinHeight() - 5);

    QTimer poll;
    if (strMode == "balloon")
    {
        const std::string strText = argc > 2 ? argv[2] : "Enter your server name.";
        QTimer::singleShot(500, [&owner, strText] {
            if (CBalloonTip* pTip = CBalloonTip::PointAt(&owner.m_button, strText, 60, true))
                Report("balloon", pTip->geometry());
        });
    }
    else
    {
        const std::string strText =
            argc > 2 ? argv[2] : "You got a new message from Ann\nLunch on Friday?";
        const bool bList = strMode == "list";
        QTimer::singleShot(500, [&notifier, strText, bList] {
            if (bList)
                notifier.PopupList("You got 3 new messages.",
                                   {"Jos\xC3\xA9 Mar\xC3\xADn \xE2\x80\x94 Re: Cena del s\xC3\xA1" "bado",
                                    "J\xC3\xBCrgen Stra\xC3\x9F" "e \xE2\x80\x94 Gr\xC3\xBC\xC3\x9F" "e aus M\xC3\xBCnchen "
                                    "und ein sehr langer Betreff",
                                    "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2 "
                                    "\xE2\x80\x94 \xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82"},
                                   600, 60000, 200);
            else
                notifier.Popup(strText, 600, 60000, 200);
        });
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (notifier.Phase() == CTaskbarNotifier::PHASE_WAITING)
            {
                poll.stop();
                Report("notifier", notifier.geometry());
            }
        });
        poll.start(50);
    }
    QTimer::singleShot(60000, &app, &QApplication::quit);
    return app.exec();
}
