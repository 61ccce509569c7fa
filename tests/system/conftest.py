import pytest
from morva import Service


@pytest.fixture
def service():
    """A panel's directory, not yet started. A program that is still running at the end must stop cleanly."""
    service = Service()
    yield service
    try:
        if service.running:
            service.stop()
        elif service.process:
            assert service.process.returncode >= 0 or service.process.returncode == -9, "the program crashed"
    finally:
        print(service.log[-8000:])
