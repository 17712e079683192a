// unittool: reads and writes single registers of one control unit over UDP, by name, from the
// register catalogue beside the program, and starts the unit's internal-resistance test.
#include <QApplication>

#include "DataModule.h"
#include "QtBoxes.h"
#include "ToolRoot.h"
#include "uCM.h"
#include "uMain.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("unittool");
    ut::QtBoxes qtBoxes;
    ut::setBoxes(&qtBoxes);

    ut::TDM DM(ut::toolRoot());
    DM.connect();
    ut::TCM CM;
    ut::TfrmMain frmMain(DM, CM);
    frmMain.show();
    const int rc = app.exec();
    ut::setBoxes(nullptr);
    return rc;
}
