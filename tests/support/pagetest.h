#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

// What the tests of one page on its own share, with the port closed and no tree: the entry
// that stands in for a device, its selection, the registers an answer carries, and the
// surroundings each test function starts from and leaves behind.
namespace PageTest {

// Stands in for the device tree's entry of a device: a page reads its address alone.
class Entry : public QObject
{
public:
    explicit Entry(int address) { setProperty("address", address); }
};

// Publishes `entry` as the selected device, as the tree does; null selects none.
void select(QObject *entry);

// Register values as the link hands them to a page.
QVariant registers(const QList<int> &values);

// With the port closed the link answers each request at once with an invalid value; lets
// those answers pass before a test gives its own (the answer to a probe asked after them).
void passClosedPortAnswers();

// Before each test function: no pause after each request, English, and `selected` (none for
// null) as the selected device; with a folder of its own, the folder emptied but for an empty
// "xml". After it: no device selected, the screen's own height, the store's own clock.
class Surroundings
{
public:
    Surroundings();
    ~Surroundings();
    Surroundings(const Surroundings &) = delete;
    Surroundings &operator=(const Surroundings &) = delete;

    // The application folder becomes a temporary one of the test's own, until destruction.
    // Empty when done, else what failed.
    QString useOwnFolder();
    QString folder() const;

    // Empty when done, else what failed.
    QString begin(QObject *selected = nullptr);
    void end();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

} // namespace PageTest
