// A text helper that includes nothing of the project.
#pragma once
