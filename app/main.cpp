#include "engine/SimulatorDoc.h"

int main() {
    orvane::CSimulatorDoc doc;
    return doc.OnNewDocument() ? 0 : 1;
}
