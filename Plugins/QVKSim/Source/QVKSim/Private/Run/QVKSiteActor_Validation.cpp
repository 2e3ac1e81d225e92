// The site actor's validation: the whole run as a batch, compared with the site's reference levels.

#include "Run/QVKSiteActor.h"

#include "Solver/QVKValidation.h"

#include "Platform/Core/QVKFiles.h"
#include "Platform/Core/QVKPaths.h"

std::string AQVKSiteActor::RunValidation() {
  if (!Solver || !Site) {
    return "Site not loaded";
  }
  const FQVKValidation validation =
      ValidateSite(*Solver, *Site, qvk::JoinPath(qvk::Paths::SavedDir(), "QVK"));
  LastValidationReport = validation.Report;
  return LastValidationReport;
}
