#include "app/TForm1.h"

// The printer commands' bodies arrive with their subsystems (identity, firmware, settings).

void TForm1::Button1Click(QObject* /*Sender*/) {}
void TForm1::Button3Click(QObject* /*Sender*/) {}
void TForm1::Button4Click(QObject* /*Sender*/) {}
void TForm1::Button5Click(QObject* /*Sender*/) {}
void TForm1::Button6Click(QObject* /*Sender*/) {}
void TForm1::Button7Click(QObject* /*Sender*/) {}
void TForm1::Button8Click(QObject* /*Sender*/) {}
void TForm1::Button9Click(QObject* /*Sender*/) {}
void TForm1::Button10Click(QObject* /*Sender*/) {}
void TForm1::Button11Click(QObject* /*Sender*/) {}
