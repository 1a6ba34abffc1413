#pragma once
#include "kinship/kinship_readers.h"

#include <QHash>
#include <QString>

namespace quellin {

struct SamplePedigree {
    PedigreeFile file;
    QHash<QString, QString> lineage; // ID -> sire line
};

// A small three-generation herd of Yorkshires and Landraces with related matings, for
// the picture of the calculator.
SamplePedigree sample_pedigree();

} // namespace quellin
