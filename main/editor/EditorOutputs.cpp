/*
 * Binds each entry of the editor's function table to the OutputLibrary function of the same name.
 */
#include "main/editor/EditorOutputs.h"

#include "main/library/OutputLibrary.h"

namespace pemblo {

EditorOutputs EditorOutputs::library() {
    EditorOutputs outputs;
    // The lambdas capture nothing, so the table can be copied, outlive this call and be used from
    // another thread without sharing state through it.
    outputs.imageFolder = [] { return OutputLibrary::imageFolder(); };
    outputs.filename = [](const QString& prefix, const QString& ext) { return OutputLibrary::filename(prefix, ext); };
    outputs.encode = [](const QImage& image, StillFormat format, StillScale scale) {
        return OutputLibrary::encode(image, format, scale);
    };
    outputs.writeImage = [](const QByteArray& data, const QString& path, bool replace) {
        return OutputLibrary::writeImage(data, path, replace);
    };
    outputs.imageFolderName = [](const QString& folder) { return OutputLibrary::imageFolderName(folder); };
    return outputs;
}

}  // namespace pemblo
