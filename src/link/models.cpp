#include "link/models.h"

namespace veltrano::link {

namespace {

bool isOneOf(const QString& model, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (model == QLatin1String(name))
            return true;
    }
    return false;
}

bool takesNewerStatus(const QString& model, int version)
{
    return isOneOf(model, {"VELTRANO-2E", "VELTRANO-2D", "VELTRANO-1F", "VELTRANO-1E",
                           "VELTRANO-1D", "VELTRANO-1C"})
           || (isOneOf(model, {"VELTRANO-1B", "VELTRANO-1A"}) && version >= kNewerStatusVersion);
}

} // namespace

int versionNumber(const QString& softver)
{
    const QString text = softver.trimmed();
    const qsizetype dot = text.indexOf(u'.');
    const QString digits = dot < 0 ? text : text.left(dot) + text.mid(dot + 1, 2);
    bool ok = false;
    const int number = digits.toInt(&ok);
    return ok && number >= 0 ? number : 0;
}

bool isFamily1(const QString& model)
{
    return model.contains(QLatin1String("VELTRANO-1"));
}

bool isFamily2(const QString& model)
{
    return model.contains(QLatin1String("VELTRANO-2"));
}

int sensorCount(const QString& model)
{
    return isFamily1(model) ? 20 : 8;
}

int mainsCount(const QString& model)
{
    return isFamily1(model) ? 4 : 2;
}

Command statusCommand(const QString& model, int version)
{
    return takesNewerStatus(model, version) ? Command::Status : Command::StatusOlder;
}

Command terminalCodeCommand(const QString& model, int version)
{
    return takesNewerStatus(model, version) ? Command::TerminalRequestNewer
                                            : Command::TerminalRequestOlder;
}

Command mainsCommand(int version)
{
    return version >= kNewerCommandsVersion ? Command::Mains : Command::MainsOlder;
}

Command sensorCommand(int version)
{
    return version >= kNewerCommandsVersion ? Command::SensorState
                                            : Command::SensorSettingsAndState;
}

bool hasEventFile(int version)
{
    return version >= kNewerCommandsVersion;
}

TypeCodes typeCodesBy(const QString& model, int version)
{
    if (model == QLatin1String("VELTRANO-1A"))
        return TypeCodes::AllDigital;
    if (model == QLatin1String("VELTRANO-1B"))
        return TypeCodes::OneByOne;
    return version >= kNewerCommandsVersion ? TypeCodes::EveryInput : TypeCodes::UpperHalf;
}

int sensorTypeOf(int typeCode)
{
    switch (typeCode) {
    case 0:
    case 2:
        return 0;
    case 1:
        return 1;
    case 3:
    case 4:
        return 2;
    default:
        return 3;
    }
}

NotPowered notPoweredBy(const QString& model)
{
    if (isOneOf(model, {"VELTRANO-1C", "VELTRANO-1D", "VELTRANO-1E", "VELTRANO-1F", "VELTRANO-2D",
                        "VELTRANO-2E"}))
        return NotPowered::Bits;
    if (model == QLatin1String("VELTRANO-1B"))
        return NotPowered::MainsFault;
    return NotPowered::Never;
}

QString deducedModel(int version, const QString& serial)
{
    if (version == kDeducedOneCVersion)
        return QStringLiteral("VELTRANO-1C");
    if (serial.startsWith(u'B'))
        return QStringLiteral("VELTRANO-1B");
    return QStringLiteral("VELTRANO-1A");
}

} // namespace veltrano::link
