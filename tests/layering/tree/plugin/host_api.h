// The host interface of the fixture tree.
#pragma once
