#pragma once

// The start-up steps of washerpanel, in the order main runs them. The QML
// tests run the same steps against their own engine.

#include <QString>
#include <QStringList>

class QQmlContext;
class QSettings;

// Every text field of the pages types on the on-screen keyboard, whatever
// input method the environment names.
void setPanelEnvironment();

// Adds the fonts of the resource bundle; Roboto becomes the default font.
// A font that cannot be added is logged and skipped.
void loadPanelFonts();

// Sets the organisation and application names that place the settings file.
void setPanelApplicationNames();

// Writes the default settings file when there is none; an existing file is
// left as it is, keys that it lacks stay missing.
void preparePanelSettings();
void WriteDefaultSettings();

// The QML types of the panel, all version 1.0.
void registerPanelQmlTypes();

// The "name" of every "enabled_pages" entry, in stored order.
QStringList readEnabledPages(QSettings& settings);

// enabledPages, doExpensiveDrawOperations and led1 to led3, from the settings.
void setPanelContextProperties(QQmlContext* context);
